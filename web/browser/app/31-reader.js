// The reader: the open publication's heading, signature chip, sandboxed
// frame and its links.

// Empties the reader and the signature chip, so that nothing of an
// earlier page stands next to an address that failed.
function clearReader() {
  state.current = null;
  $("pub-kind").textContent = "";
  $("reader-heading").textContent = "Reader";
  $("pub-meta").textContent = "";
  const chip = $("signature-chip");
  chip.textContent = "No cartridge";
  chip.classList.remove("warning", "verified");
  show($("welcome"), true);
  show($("reader-body"), false);
  show($("pub-actions"), false);
  $("content-frame").src = "about:blank";
  $("export-link").href = "#";
  $("object-detail").textContent = "Local library";
  clear($("links-list"));
}

// pageShown: the frame already shows the result's page (a preview build
// swapped in place, 60-preview.js), so it is not loaded again.
async function showReader(result, pageShown) {
  state.current = result;
  // The frame's load is most of what a reader waits for: it starts before
  // the rest of the reader is filled in, which runs while it loads.
  if (!pageShown) {
    const frame = $("content-frame");
    frame.setAttribute("sandbox", state.frameSandbox);
    frame.src = result.content_url || "about:blank";
  }
  const o = result.object;
  const manifest = result.manifest || {};
  $("address").value = result.uri;

  $("pub-kind").textContent = [manifest.profile || o.profile, manifest.type || o.type]
    .filter(Boolean)
    .join(" / ")
    .toUpperCase();
  $("reader-heading").textContent = o.title;
  $("pub-meta").textContent = [result.state, "Version " + o.version, keyOrUnsigned(o)].join(" · ");

  const chip = $("signature-chip");
  chip.textContent = result.state;
  chip.classList.toggle("warning", result.state === "UNSIGNED");
  chip.classList.toggle("verified", result.state !== "UNSIGNED");

  show($("welcome"), false);
  show($("reader-body"), true);
  show($("pub-actions"), true);
  $("export-link").href = result.export_url || "#";

  $("object-detail").textContent = formatBytes(o.size) + " · " + (result.from_cache ? "Local copy" : "Verified download");
  renderLinks(result);
  renderFavoriteButton();
  await showView("reader", false);
}

function linkLabel(link) {
  return "[" + link.number + "] " + (link.label || link.destination || link.kind);
}

function renderLinks(result) {
  const list = $("links-list");
  clear(list);
  const links = (result.document && result.document.links) || [];
  if (links.length === 0) {
    list.append(el("li", { className: "no-links", text: "No links on this page." }));
    return;
  }
  for (const link of links) {
    const label = linkLabel(link);
    let item;
    switch (link.kind) {
      case "zul":
        item = button(label, () => openAddress(link.destination), "link");
        break;
      case "internal":
        item = button(label, () => openAddress(hashAddress(result.object.hash) + "/" + link.destination), "link");
        break;
      case "external-https":
        item = button(label, () => openExternal(link.destination), "link external");
        break;
      default:
        item = el("span", { className: "inert", text: label + " (unavailable)" });
    }
    list.append(el("li", {}, [item]));
  }
}

// An external page opens in a new browsing context with neither opener
// nor referrer, and only as the configuration allows.
function openExternal(destination) {
  const policy = (state.config && state.config.external_links) || "confirm";
  if (policy === "block") return;
  if (policy === "confirm") {
    if (!window.confirm("Open the external HTTPS page in your conventional browser?\n\n" + destination)) return;
  } else if (policy !== "allow") {
    return;
  }
  window.open(destination, "_blank", "noopener,noreferrer");
}
