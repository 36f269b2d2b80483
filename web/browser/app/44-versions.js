// The versions view: the editions kept locally and the accepted head.

async function loadVersions() {
  const rows = $("versions-rows");
  clear(rows);
  show($("check-update"), !!state.current);
  if (!state.current) {
    $("versions-note").textContent = "Open a cartridge to see its editions.";
    show($("versions-table"), false);
    return;
  }
  const answer = await api("versions?" + new URLSearchParams({ hash: state.current.object.hash }).toString());
  const head = answer.head || {};
  const versions = answer.versions || [];
  $("versions-note").textContent =
    "Accepted local head: version " +
    (head.hash ? head.version : "none") +
    " · chain " +
    (head.chain_state || "not applicable") +
    ". This is not a claim about the globally newest edition.";
  show($("versions-table"), versions.length > 0);
  for (const v of versions) {
    rows.append(
      el("tr", {}, [
        el("td", { attrs: { "data-label": "Edition" }, text: String(v.version) }),
        el("td", { text: v.hash === head.hash ? "Accepted head" : "Archived locally" }),
        el("td", { className: "nowrap", text: formatBytes(v.size) }),
        el("td", { className: "mono hash", text: v.hash }),
        el("td", { className: "actions-cell" }, [
          el("div", { className: "actions" }, [
            button("Open", () => openAddress(hashAddress(v.hash))),
            button("Export", () => exportObject(v.hash)),
          ]),
        ]),
      ]),
    );
  }
}
