// The loopback browser's page script. Everything it shows comes from the
// local API; text from cartridges and the library is only ever inserted
// with textContent, and publication pages are shown in a frame sandboxed
// with no permissions at all.
"use strict";

(function () {
  const session = document.querySelector('meta[name="zul-session"]').content;
  const csrf = document.querySelector('meta[name="zul-csrf"]').content;

  const MAX_IMPORT_FILES = 8;
  const MAX_CARTRIDGE_BYTES = 2 * 1024 * 1024;

  const USER_TEXT = {
    INVALID_URI: "This is not a valid canonical ZUL address.",
    OFFLINE_MISS: "No validated local copy is available in offline mode.",
    NO_KNOWN_SOURCE: "No authorized location is known for this reference.",
    NOT_FOUND: "The publication or object was not found.",
    TLS_ERROR: "The secure connection could not be verified.",
    NETWORK_POLICY: "The destination was refused by the local network policy.",
    VERSION_CONFLICT: "This edition conflicts with a previously accepted signed manifest.",
    DOMAIN_KEY_CHANGED: "The domain presented an unexpected key. Review it before accepting any change.",
    UNVERIFIED_CHAIN: "The predecessor chain is incomplete. Review the evidence before confirming.",
    TOFU_REQUIRED: "Review the first domain/key association before accepting it.",
  };

  // The questions an open may ask before it is repeated with a flag.
  const CONFIRMATIONS = [
    {
      codes: ["TOFU_REQUIRED"],
      flag: "accept_tofu",
      text: "A new domain/key association was presented. Accept it only if you verified the key independently. Continue?",
    },
    {
      codes: ["DOMAIN_KEY_CHANGED"],
      flag: "accept_key_change",
      text: "The domain key changed. Accept the replacement key only after independent verification. Continue?",
    },
    {
      codes: ["UNVERIFIED_CHAIN", "BRANCH_CONFLICT"],
      flag: "accept_unverified_chain",
      text: "The predecessor chain is incomplete or divergent. Promote this authenticated candidate while retaining the warning?",
    },
  ];

  const state = {
    current: null, // the last open response
    config: null, // the configuration
    library: null, // the last library listing
    view: "library", // the visible view
    sortChosen: false, // the user picked a sort in this page
    listedSort: "", // the sort of the last listing
    listedAt: 0, // when the last listing arrived (ms)
    opening: false, // an open or update check is running
    configSaves: 0, // preferences saved in this page, counted
    frameSandbox: "", // the reader frame's sandbox: no permissions at all (a preview lets this page read its scroll)
  };

  // Tickets live 15 minutes and the server keeps the newest 256, so a link
  // older than this, or one from a listing too long for the table, is asked
  // for again before use.
  const TICKET_REUSE_MS = 10 * 60 * 1000;
  const LISTING_TICKETS_KEPT = 128;
  const MAX_TICKETS_PER_CALL = 64;
  // Rows are drawn this many at a time, as the end of the list comes near.
  const ROWS_PER_BATCH = 60;

  const $ = (id) => document.getElementById(id);

  // ---- DOM building: text only, never markup ----

  function el(tag, options, children) {
    const node = document.createElement(tag);
    const o = options || {};
    if (o.text !== undefined) node.textContent = o.text;
    if (o.className) node.className = o.className;
    if (o.attrs) {
      for (const [name, value] of Object.entries(o.attrs)) node.setAttribute(name, value);
    }
    if (o.onClick) node.addEventListener("click", o.onClick);
    for (const child of children || []) {
      if (child !== null && child !== undefined) node.append(child);
    }
    return node;
  }

  function button(label, onClick, className) {
    return el("button", { text: label, className, attrs: { type: "button" }, onClick });
  }

  function clear(node) {
    node.replaceChildren();
  }

  function show(node, visible) {
    node.hidden = !visible;
  }

  // ---- formatting ----

  function formatBytes(n) {
    const bytes = Number(n) || 0;
    if (bytes < 1024) return Math.trunc(bytes) + " B";
    if (bytes < 1048576) return (bytes / 1024).toFixed(1) + " KiB";
    return (bytes / 1048576).toFixed(2) + " MiB";
  }

  function hashAddress(hash) {
    return "zul://sha256/" + hash;
  }

  function titleOf(object) {
    return object.title || object.name || object.hash;
  }

  function keyOrUnsigned(object) {
    return object.public_key || "Unsigned local cartridge";
  }

  // ---- the message line ----

  const MESSAGE_KINDS = ["success", "info", "error"];

  function clearMessage() {
    const m = $("message");
    m.textContent = "";
    m.classList.remove(...MESSAGE_KINDS);
    m.hidden = true;
  }

  // kind: "success" (green), "info" (neutral) or "error".
  function say(text, kind) {
    const m = $("message");
    m.textContent = text;
    m.classList.remove(...MESSAGE_KINDS);
    m.classList.add(kind || "success");
    m.hidden = false;
  }

  function errorText(err) {
    const code = err.code || "OPERATION_FAILED";
    return (USER_TEXT[code] || err.message || "Operation failed.") + " (" + code + ")";
  }

  function showError(err) {
    say(errorText(err), "error");
  }

  // ---- the API ----

  class APIError extends Error {
    constructor(code, message, review) {
      super(message);
      this.code = code;
      this.review = review; // what a refused first association presented
    }
  }

  // Calls "/api/" + route. body: a value sent as JSON, or FormData sent as
  // multipart (the browser sets its type). Resolves to the decoded answer or
  // rejects with an APIError.
  async function api(route, body, method) {
    const headers = { "X-ZUL-Session": session, "X-ZUL-CSRF": csrf };
    const init = { method: method || (body === undefined ? "GET" : "POST"), headers, credentials: "same-origin" };
    if (body instanceof FormData) {
      init.body = body;
    } else if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let response;
    try {
      response = await fetch("/api/" + route, init);
    } catch (e) {
      throw new APIError("INVALID_RESPONSE", "Local service returned an invalid response.");
    }
    let data;
    try {
      data = await response.json();
    } catch (e) {
      throw new APIError("INVALID_RESPONSE", "Local service returned an invalid response.");
    }
    if (!response.ok) {
      const error = (data && data.error) || {};
      throw new APIError(error.code || "OPERATION_FAILED", error.message || "Operation failed.", error.review);
    }
    return data;
  }

  // Runs an action, showing its failure in the message line.
  async function guarded(action) {
    try {
      await action();
    } catch (e) {
      showError(e instanceof APIError ? e : new APIError("OPERATION_FAILED", String(e && e.message)));
    }
  }

  // ---- configuration ----

  function applyConfig(config) {
    if (!config) return;
    state.config = config;
    document.documentElement.dataset.theme = config.theme === "dark" ? "dark" : "light";
    $("network-chip").textContent = config.offline ? "Network: Offline" : "Network: Online";
    $("network-chip").classList.toggle("offline", !!config.offline);
    $("status-text").textContent = config.offline ? "Offline — external connections blocked" : "Local-first resolution";
    if (!state.sortChosen && config.library_sort) $("sort").value = config.library_sort;
    const gallery = config.library_layout === "gallery";
    $("layout-list").setAttribute("aria-pressed", String(!gallery));
    $("layout-gallery").setAttribute("aria-pressed", String(gallery));
    fillSettings(config);
  }

  // A configuration the user just saved: newer than the one any listing
  // still on its way carries.
  function applySavedConfig(config) {
    state.configSaves++;
    applyConfig(config);
  }

  function fillSettings(config) {
    $("setting-theme").value = config.theme === "dark" ? "dark" : "light";
    $("setting-layout").value = config.library_layout === "gallery" ? "gallery" : "list";
    $("setting-external").value = config.external_links || "confirm";
    $("setting-history").checked = !!config.persist_history;
    $("setting-offline").checked = !!config.offline;
  }

  function currentSort() {
    return $("sort").value || (state.config && state.config.library_sort) || "name";
  }

  // ---- views ----

  const VIEWS = ["library", "recent", "favorites", "discovery", "identities", "reader", "information", "versions", "import", "settings"];

  async function showView(name, focusHeading) {
    state.view = name;
    for (const v of VIEWS) show($("view-" + v), v === name);
    for (const b of document.querySelectorAll("[data-view]")) {
      if (b.dataset.view === name) b.setAttribute("aria-current", "page");
      else b.removeAttribute("aria-current");
    }
    if (focusHeading) {
      const heading = $("view-" + name).querySelector("h1");
      if (heading) heading.focus();
    }
    await guarded(() => loadView(name));
  }

  async function loadView(name) {
    switch (name) {
      case "library":
      case "recent":
      case "favorites":
        return loadLibrary();
      case "discovery":
        return loadDiscovery();
      case "identities":
        return loadIdentities();
      case "versions":
        return loadVersions();
      case "information":
        return renderInformation();
      case "settings":
        if (state.config) fillSettings(state.config);
        return;
      default:
        return;
    }
  }

  // ---- library, recent, favourites ----

  async function loadLibrary() {
    const sort = currentSort();
    const saves = state.configSaves;
    const listing = await api("library?" + new URLSearchParams({ q: $("search").value, sort }).toString());
    state.library = listing;
    state.listedSort = sort;
    state.listedAt = Date.now();
    // A preference saved while this listing was on its way stays.
    if (state.configSaves === saves) applyConfig(listing.config);
    renderLibrary();
    renderRecent();
    renderFavorites();
    renderFavoriteButton();
  }

  // Large libraries are drawn a batch of rows at a time: the next batch
  // when the end of the drawn rows comes near the window.
  const drawn = { objects: [], count: 0, gallery: false };
  const moreObserver = new IntersectionObserver(
    (entries) => {
      if (entries.some((e) => e.isIntersecting)) drawMoreRows();
    },
    { rootMargin: "800px 0px" },
  );

  function renderLibrary() {
    const objects = (state.library && state.library.objects) || [];
    const gallery = !!(state.config && state.config.library_layout === "gallery");
    clear($("library-rows"));
    clear($("library-gallery"));
    show($("library-empty"), objects.length === 0);
    show($("library-table"), objects.length > 0 && !gallery);
    show($("library-gallery"), objects.length > 0 && gallery);
    Object.assign(drawn, { objects, count: 0, gallery });
    drawMoreRows();
  }

  function drawMoreRows() {
    const end = Math.min(drawn.objects.length, drawn.count + ROWS_PER_BATCH);
    const target = drawn.gallery ? $("library-gallery") : $("library-rows");
    const batch = document.createDocumentFragment();
    for (let i = drawn.count; i < end; i++) {
      const item = drawn.objects[i];
      batch.append(drawn.gallery ? galleryTile(item) : libraryRow(item));
    }
    target.append(batch);
    drawn.count = end;
    // Observing afresh reports the sentinel's position at once, so a
    // sentinel still near the window after this batch draws the next one.
    const sentinel = $("library-more");
    moreObserver.unobserve(sentinel);
    if (drawn.count < drawn.objects.length) moreObserver.observe(sentinel);
  }

  function statusText(item) {
    if (!item.object.verified) return "Unsigned";
    return item.favorite ? "Verified · favorite" : "Verified";
  }

  function libraryRow(item) {
    const o = item.object;
    const name = el("td", { className: "name-cell" }, [
      el("div", { className: "row-title", text: o.title }),
      el("div", { className: "row-key mono", text: keyOrUnsigned(o) }),
    ]);
    const actions = el("td", { className: "actions-cell" }, [
      el("div", { className: "actions" }, [
        button("Open", () => openAddress(hashAddress(o.hash))),
        button("Export", () => exportObject(o.hash)),
        button("Remove", () => removeObject(o)),
      ]),
    ]);
    return el("tr", {}, [
      name,
      el("td", { attrs: { "data-label": "Version" }, text: String(o.version) }),
      el("td", { className: "nowrap", attrs: { "data-label": "Size" }, text: formatBytes(o.size) }),
      el("td", { attrs: { "data-label": "Status" }, text: statusText(item) }),
      actions,
    ]);
  }

  function galleryTile(item) {
    const o = item.object;
    const img = el("img", { className: "cover", attrs: { alt: "", width: "160", height: "160" } });
    img.dataset.hash = o.hash;
    img.addEventListener("error", () => coverFailed(img));
    coverObserver.observe(img);
    return el("li", { className: "tile" }, [
      img,
      el("div", { className: "row-title", text: o.title }),
      el("div", { className: "tile-meta", text: "Version " + o.version + " · " + formatBytes(o.size) }),
      button("Open", () => openAddress(hashAddress(o.hash))),
    ]);
  }

  // ---- tickets: asked for when a cover comes into view or on export ----

  const coverLinks = new Map(); // hash -> { url, at }
  const coverWanted = new Map(); // hash -> the images waiting for it
  let coverTimer = 0;

  const coverObserver = new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        coverObserver.unobserve(e.target);
        wantCover(e.target);
      }
    },
    { rootMargin: "200px 0px" },
  );

  // A link from the listing is used while its ticket surely still stands.
  function listingCover(hash) {
    const objects = (state.library && state.library.objects) || [];
    if (objects.length > LISTING_TICKETS_KEPT || Date.now() - state.listedAt > TICKET_REUSE_MS) return "";
    const item = objects.find((i) => i.object.hash === hash);
    return (item && item.cover_url) || "";
  }

  function wantCover(img) {
    const hash = img.dataset.hash;
    const known = coverLinks.get(hash);
    const url = known && Date.now() - known.at < TICKET_REUSE_MS ? known.url : img.dataset.retried ? "" : listingCover(hash);
    if (url) {
      img.src = url;
      return;
    }
    if (!coverWanted.has(hash)) coverWanted.set(hash, []);
    coverWanted.get(hash).push(img);
    clearTimeout(coverTimer);
    coverTimer = setTimeout(fetchCovers, 30);
  }

  async function fetchCovers() {
    const hashes = Array.from(coverWanted.keys()).slice(0, MAX_TICKETS_PER_CALL);
    const waiting = hashes.map((h) => [h, coverWanted.get(h)]);
    for (const h of hashes) coverWanted.delete(h);
    if (coverWanted.size > 0) coverTimer = setTimeout(fetchCovers, 0);
    let links = {};
    try {
      links = (await api("tickets", { kind: "cover", hashes })).tickets || {};
    } catch (e) {
      links = {};
    }
    const at = Date.now();
    for (const [hash, images] of waiting) {
      const url = links[hash];
      if (url) coverLinks.set(hash, { url, at });
      for (const img of images) {
        if (url) img.src = url;
        else markCoverMissing(img);
      }
    }
  }

  // An expired or evicted ticket is asked for once more; after that the
  // tile shows an empty cover box instead of a broken image.
  function coverFailed(img) {
    const hash = img.dataset.hash;
    coverLinks.delete(hash);
    if (img.dataset.retried) {
      markCoverMissing(img);
      return;
    }
    img.dataset.retried = "1";
    img.removeAttribute("src");
    wantCover(img);
  }

  function markCoverMissing(img) {
    img.removeAttribute("src");
    img.classList.add("missing");
  }

  async function ticketFor(kind, hash) {
    const answer = await api("tickets", { kind, hashes: [hash] });
    const url = answer.tickets && answer.tickets[hash];
    if (!url) throw new APIError("NOT_FOUND", "object not found");
    return url;
  }

  // Exports through a fresh ticket, fetched here so that a failure becomes
  // the message line, never an error page or a saved error body.
  async function exportObject(hash) {
    await guarded(async () => {
      const response = await fetch(await ticketFor("export", hash), { credentials: "same-origin" });
      if (!response.ok) {
        let error = {};
        try {
          error = (await response.json()).error || {};
        } catch (e) {
          error = {};
        }
        throw new APIError(error.code || "OPERATION_FAILED", error.message || "Operation failed.");
      }
      const disposition = /filename="([^"]+)"/.exec(response.headers.get("Content-Disposition") || "");
      const link = el("a", { attrs: { download: disposition ? disposition[1] : "cartridge.zul.png" } });
      link.href = URL.createObjectURL(await response.blob());
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    });
  }

  async function removeObject(o) {
    const question = "Remove " + (o.title || o.name) + " from the local library? Version high-water marks are preserved.";
    if (!window.confirm(question)) return;
    await guarded(async () => {
      await api("remove", { hash: o.hash });
      await loadLibrary();
      say("Cartridge removed. Version high-water marks were preserved.");
    });
  }

  // A visit time as people read it, in local time; the stored text (UTC,
  // possibly with nanoseconds) stays in the element's datetime.
  function visitTime(text) {
    const trimmed = String(text || "").replace(/(\.\d{3})\d+/, "$1");
    const when = new Date(trimmed);
    if (Number.isNaN(when.getTime())) return el("span", { text: String(text || "") });
    const shown = when.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
    return el("time", { text: shown, attrs: { datetime: when.toISOString(), title: String(text) } });
  }

  function renderRecent() {
    const list = $("recent-list");
    clear(list);
    const history = ((state.library && state.library.history) || []).slice().reverse();
    show($("recent-empty"), history.length === 0);
    for (const entry of history) {
      const address = entry.hash ? hashAddress(entry.hash) : entry.uri;
      list.append(
        el("li", { className: "row" }, [
          el("div", { className: "row-text" }, [
            el("div", { className: "row-title", text: entry.title || entry.uri }),
            el("div", { className: "row-key" }, [
              el("span", { className: "mono", text: entry.uri }),
              " · ",
              visitTime(entry.visited_at),
            ]),
          ]),
          button("Open again", () => openAddress(address)),
        ]),
      );
    }
  }

  function renderFavorites() {
    const list = $("favorites-list");
    clear(list);
    const favorites = (state.library && state.library.favorites) || [];
    show($("favorites-empty"), favorites.length === 0);
    for (const f of favorites) {
      list.append(
        el("li", { className: "row" }, [
          el("div", { className: "row-text" }, [
            el("div", { className: "row-title", text: f.name }),
            el("div", { className: "row-key mono", text: f.uri }),
          ]),
          button("Open", () => openAddress(hashAddress(f.hash))),
        ]),
      );
    }
  }

  function isFavorite(hash) {
    const favorites = (state.library && state.library.favorites) || [];
    return favorites.some((f) => f.hash === hash);
  }

  function renderFavoriteButton() {
    if (!state.current) return;
    $("favorite-button").textContent = isFavorite(state.current.object.hash) ? "Remove favorite" : "Favorite";
  }

  // ---- opening ----

  function confirmationFor(code, flags) {
    return CONFIRMATIONS.find((c) => c.codes.includes(code) && !flags[c.flag]);
  }

  // Asks for an open, asking once per kind of confirmation the resolver
  // wants and repeating the open with the accumulated flags. Resolves to
  // the open response or rejects with the failure to show.
  async function requestOpen(uri, update) {
    const flags = { accept_tofu: false, accept_key_change: false, accept_unverified_chain: false };
    for (;;) {
      try {
        return await api("open", Object.assign({ uri }, flags, { update: !!update }));
      } catch (e) {
        const question = e instanceof APIError ? confirmationFor(e.code, flags) : null;
        // A first use is confirmed for the key shown, and no other.
        const shown = question && e.review ? "\n\nDomain: " + e.review.domain + "\nKey: " + e.review.public_key : "";
        if (question && window.confirm(question.text + shown)) {
          flags[question.flag] = true;
          if (shown) flags.accept_tofu_key = e.review.public_key;
          continue;
        }
        throw e;
      }
    }
  }

  // While an open runs: the Open button reads "Opening…" and refuses a
  // second submit, a bar runs under the address and the message line says
  // what is being opened.
  function setOpening(on, text) {
    state.opening = on;
    const submit = $("open-button");
    submit.textContent = on ? "Opening…" : "Open";
    submit.setAttribute("aria-disabled", String(on));
    for (const id of ["back-button", "forward-button", "reload-button", "check-update"]) {
      $(id).setAttribute("aria-disabled", String(on));
    }
    show($("open-progress"), on);
    $("main").setAttribute("aria-busy", String(on));
    $("status-text").textContent = on ? "Opening…" : "";
    if (on) say(text, "info");
    else if (state.config) applyConfig(state.config);
  }

  async function openAddress(uri) {
    if (state.opening) return;
    setOpening(true, "Opening " + uri + "…");
    try {
      const result = await requestOpen(uri, false);
      clearMessage();
      await showReader(result);
    } catch (e) {
      // The failed address stays in view; nothing of the previous page does.
      clearReader();
      $("address").value = uri;
      showError(e);
    } finally {
      setOpening(false);
    }
  }

  async function navigate(route) {
    if (state.opening) return;
    setOpening(true, route === "back" ? "Going back…" : "Going forward…");
    try {
      const result = await api(route, {});
      clearMessage();
      await showReader(result);
    } catch (e) {
      showError(e);
    } finally {
      setOpening(false);
    }
  }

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

  // ---- checking for a newer edition ----

  const UNREACHABLE = ["NETWORK_ERROR", "TIMEOUT", "TLS_ERROR", "NETWORK_POLICY", "NO_KNOWN_SOURCE", "CANCELED"];

  function updateOutcome(before, result) {
    const version = String(result.object.version);
    if (result.object.hash !== before.object.hash) {
      return { text: "A newer edition was found: version " + version + " is now open.", kind: "success" };
    }
    if (result.offline) {
      return { text: "Offline mode is on, so no update was attempted. Version " + version + " stays open.", kind: "info" };
    }
    if (result.uri.startsWith("zul://sha256/")) {
      return {
        text: "This address names one fixed edition by its hash, so it has no newer edition. Open the publication by its domain address to check for one.",
        kind: "info",
      };
    }
    return { text: "No newer edition was found: the publication's source still offers version " + version + ".", kind: "success" };
  }

  function updateFailure(e) {
    const code = e.code || "OPERATION_FAILED";
    if (code === "OFFLINE_MISS") return "Offline mode is on, so no update was attempted. (OFFLINE_MISS)";
    if (UNREACHABLE.includes(code)) return "The publication's source could not be reached; nothing changed. " + errorText(e);
    return "The update check failed; nothing changed. " + errorText(e);
  }

  async function checkUpdate() {
    const before = state.current;
    if (!before || state.opening) return;
    setOpening(true, "Checking " + before.uri + " for a newer edition…");
    let outcome;
    try {
      const result = await requestOpen(before.uri, true);
      outcome = updateOutcome(before, result);
      if (result.object.hash !== before.object.hash) await showReader(result);
      else state.current = result;
    } catch (e) {
      outcome = { text: updateFailure(e), kind: "error" };
    } finally {
      setOpening(false);
    }
    say(outcome.text, outcome.kind);
    if (state.view === "versions") await guarded(loadVersions);
  }

  async function showReader(result) {
    state.current = result;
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
    const frame = $("content-frame");
    frame.setAttribute("sandbox", state.frameSandbox);
    frame.src = result.content_url || "about:blank";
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

  async function toggleFavorite() {
    if (!state.current) return;
    await guarded(async () => {
      await api("favorite", { hash: state.current.object.hash });
      await loadLibrary();
    });
  }

  // ---- discovery ----

  async function loadDiscovery() {
    const list = $("discovery-list");
    clear(list);
    if (!state.current) {
      $("discovery-empty").textContent = "Open a cartridge to see its references.";
      show($("discovery-empty"), true);
      return;
    }
    const answer = await api("discovery?" + new URLSearchParams({ hash: state.current.object.hash }).toString());
    const references = answer.references || [];
    $("discovery-empty").textContent = "This cartridge declares no references.";
    show($("discovery-empty"), references.length === 0);
    for (const r of references) {
      const validity = r.valid ? "Valid ZUL reference" : r.error || "Invalid reference";
      const local = r.available ? "Available locally" : "Not in the local library";
      const action = r.valid
        ? button(r.available ? "Open local" : "Resolve explicitly", () => openAddress(r.uri))
        : null;
      list.append(
        el("li", { className: "row" }, [
          el("div", { className: "row-text" }, [
            el("div", { className: "row-key mono", text: r.uri }),
            el("div", { text: validity + " · " + local }),
          ]),
          action,
        ]),
      );
    }
  }

  // ---- identities ----

  async function loadIdentities() {
    const answer = await api("identities");
    const list = $("identities-list");
    clear(list);
    const identities = answer.identities || [];
    show($("identities-empty"), identities.length === 0);
    for (const id of identities) {
      list.append(
        el("li", { className: "row" }, [
          el("div", { className: "row-text" }, [
            el("div", { className: "row-title", text: id.trusted ? "Explicitly trusted" : "Observed, not trusted" }),
            el("div", { className: "row-key mono", text: id.public_key }),
          ]),
          button("Copy key", () => copyText(id.public_key)),
          button(id.trusted ? "Remove trust" : "Mark trusted", () => setTrust(id.public_key, !id.trusted)),
        ]),
      );
    }
  }

  async function setTrust(publicKey, trusted) {
    clearMessage();
    await guarded(async () => {
      await api("identities/trust", { public_key: publicKey, trusted });
      await loadIdentities();
    });
  }

  async function createIdentity() {
    clearMessage();
    await guarded(async () => {
      const answer = await api("identities/create", {});
      say("Identity created. Only the public key is displayed; private key backup remains a separate offline responsibility.");
      await writeClipboard(answer.public_key);
      if (state.view === "identities") await loadIdentities();
    });
  }

  // ---- clipboard ----

  async function writeClipboard(text) {
    if (!navigator.clipboard || !text) return false;
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch (e) {
      return false;
    }
  }

  async function copyText(text) {
    if (await writeClipboard(text)) say("Copied to the clipboard after your action.");
    else say("Clipboard access is unavailable. Select and copy the identifier manually.");
  }

  // ---- information ----

  function renderInformation() {
    const has = !!state.current;
    show($("information-empty"), !has);
    show($("information-body"), has);
    if (!has) return;
    const r = state.current;
    const o = r.object;
    const m = r.manifest || {};
    const declared = (key) => (m[key] === undefined || m[key] === null ? "Not declared" : String(m[key]));
    fillFacts($("declared-rows"), [
      ["Title", declared("title")],
      ["Name", declared("name")],
      ["Description", declared("description")],
      ["Author", declared("author")],
      ["Profile", declared("profile")],
      ["Type", declared("type")],
      ["Edition", declared("version")],
      ["Protocol", declared("protocol")],
      ["Format", declared("format")],
      ["Creation date", declared("created_at")],
      ["Licence", declared("license")],
      ["Entry point", declared("entrypoint")],
    ]);
    fillFacts($("observed-rows"), [
      ["State", r.state],
      ["Public key", o.public_key || "Unsigned"],
      ["H_png", o.hash],
      ["Canonical manifest SHA-256", o.manifest_sha256],
      ["Cartridge bytes", String(o.size)],
      ["ZIP bytes", String(r.zip_size)],
      ["Expanded resource bytes", String(r.expanded_size)],
      ["Resource files", String(r.file_count)],
      ["Origin location", r.location || "Local library"],
      [
        "Verification",
        o.verified ? "Structure, integrity, and Ed25519 signature valid" : "Unsigned; no authenticity claim",
      ],
    ]);
    $("raw-manifest").textContent = r.raw_manifest || "";
  }

  function fillFacts(body, rows) {
    clear(body);
    for (const [name, value] of rows) {
      body.append(el("tr", {}, [el("th", { text: name, attrs: { scope: "row" } }), el("td", { className: "mono", text: value })]));
    }
  }

  // ---- versions ----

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

  // ---- import ----

  async function importFiles(fileList) {
    clearMessage();
    const files = Array.from(fileList || []);
    if (files.length === 0) return;
    if (files.length > MAX_IMPORT_FILES) {
      showLocalError("Select at most 8 files per import.");
      return;
    }
    const tooLarge = files.find((f) => f.size > MAX_CARTRIDGE_BYTES);
    if (tooLarge) {
      showLocalError(tooLarge.name + " exceeds the 2 MiB cartridge limit.");
      return;
    }
    const form = new FormData();
    for (const f of files) form.append("files", f, f.name);
    await guarded(async () => {
      const answer = await api("import", form);
      const records = answer.imports || [];
      renderImports(records);
      await loadLibrary();
      // The closing text is green only when something entered the library.
      say("Import validation complete.", records.some((r) => r.result && !r.error) ? "success" : "info");
    });
  }

  function showLocalError(text) {
    say(text, "error");
  }

  function renderImports(records) {
    const list = $("import-results");
    clear(list);
    for (const record of records) {
      if (record.error || !record.result) {
        list.append(
          el("li", { className: "row failed" }, [
            el("div", { className: "row-text" }, [
              el("div", { className: "row-title", text: record.name }),
              el("div", { className: "row-error", text: record.error || "cartridge rejected" }),
              el("div", { className: "row-hint", text: "Import accepts a Zulane cartridge: a PNG of at most 2 MiB made by zul pack." }),
            ]),
          ]),
        );
        continue;
      }
      const o = record.result.object;
      list.append(
        el("li", { className: "row" }, [
          el("div", { className: "row-text" }, [
            el("div", { className: "row-title", text: o.title }),
            el("div", { className: "row-key mono", text: record.result.disposition + " · " + o.hash }),
          ]),
          button("Open", () => openAddress(hashAddress(o.hash))),
        ]),
      );
    }
  }

  // ---- preferences ----

  async function saveLayout(layout) {
    clearMessage();
    await guarded(async () => {
      applySavedConfig(await api("config/preferences", { library_layout: layout }));
      renderLibrary();
    });
  }

  async function saveSort() {
    clearMessage();
    state.sortChosen = true;
    await guarded(async () => {
      applySavedConfig(await api("config/preferences", { library_sort: $("sort").value }));
      await loadLibrary();
    });
  }

  async function savePreferences(event) {
    event.preventDefault();
    clearMessage();
    await guarded(async () => {
      const config = await api("config/preferences", {
        theme: $("setting-theme").value,
        library_layout: $("setting-layout").value,
        external_links: $("setting-external").value,
        persist_history: $("setting-history").checked,
      });
      const offline = await api("config/offline", { offline: $("setting-offline").checked });
      config.offline = offline.offline;
      applySavedConfig(config);
      renderLibrary();
      say("Preferences saved locally.");
    });
  }

  // ---- keyboard into the page frame ----

  // Tab passes over a frame whose page has nothing focusable, and a page
  // without scripts cannot take focus itself. The box around the frame is
  // the tab stop: arriving there forward hands focus into the page, where
  // PageDown, Space, the arrows and End scroll it. Arriving from the page
  // (Shift+Tab out of it) stays on the box, so the way back is not a trap.
  function wireFrameFocus() {
    const box = $("frame-box");
    const frame = $("content-frame");
    let leftFrame = false;
    // The outline around the page while it has focus.
    window.addEventListener("blur", () => {
      setTimeout(() => {
        leftFrame = document.activeElement === frame;
        box.classList.toggle("frame-focused", leftFrame);
      }, 0);
    });
    window.addEventListener("focus", () => box.classList.remove("frame-focused"));
    document.addEventListener("focusin", (event) => {
      if (event.target !== box) leftFrame = false;
    });
    box.addEventListener("focus", (event) => {
      if (event.target !== box) return;
      if (leftFrame) {
        leftFrame = false;
        return;
      }
      if (frame.contentWindow) frame.contentWindow.focus();
    });
  }

  // ---- wiring ----

  function wire() {
    wireFrameFocus();
    for (const b of document.querySelectorAll("[data-view]")) {
      b.addEventListener("click", () => {
        clearMessage();
        showView(b.dataset.view, true);
      });
    }
    $("settings-button").addEventListener("click", () => {
      clearMessage();
      showView("settings", true);
    });
    $("address-form").addEventListener("submit", (event) => {
      event.preventDefault();
      const address = $("address").value.trim();
      if (address) openAddress(address);
    });
    $("back-button").addEventListener("click", () => navigate("back"));
    $("forward-button").addEventListener("click", () => navigate("forward"));
    $("reload-button").addEventListener("click", () => {
      if (state.current) openAddress(state.current.uri);
    });
    $("favorite-button").addEventListener("click", toggleFavorite);
    // The link's own ticket may have expired while the page was read.
    $("export-link").addEventListener("click", (event) => {
      event.preventDefault();
      if (state.current) exportObject(state.current.object.hash);
    });
    $("check-update").addEventListener("click", checkUpdate);

    let searchTimer = 0;
    $("search").addEventListener("input", () => {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(() => guarded(loadLibrary), 200);
    });
    $("sort").addEventListener("change", saveSort);
    $("layout-list").addEventListener("click", () => saveLayout("list"));
    $("layout-gallery").addEventListener("click", () => saveLayout("gallery"));

    $("clear-history").addEventListener("click", async () => {
      if (!window.confirm("Clear persistent history? Favorites and keys are preserved.")) return;
      clearMessage();
      await guarded(async () => {
        await api("history/clear", {});
        await loadLibrary();
      });
    });
    $("create-identity").addEventListener("click", createIdentity);
    $("copy-hash").addEventListener("click", () => state.current && copyText(state.current.object.hash));
    $("copy-key").addEventListener("click", () => state.current && copyText(state.current.object.public_key));
    $("copy-address").addEventListener("click", () => state.current && copyText(state.current.uri));

    const input = $("import-files");
    input.addEventListener("change", async () => {
      await importFiles(input.files);
      input.value = "";
    });
    const zone = $("drop-zone");
    zone.addEventListener("dragover", (event) => {
      event.preventDefault();
      zone.classList.add("dragging");
    });
    zone.addEventListener("dragleave", () => zone.classList.remove("dragging"));
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("dragging");
      importFiles(event.dataTransfer && event.dataTransfer.files);
    });

    $("settings-form").addEventListener("submit", savePreferences);
  }

  async function start() {
    wire();
    // A live preview (preview.js) has no library: it starts on its own.
    if (window.zulPreview && new URLSearchParams(window.location.search).has("preview")) {
      await window.zulPreview.start({ api, el, state, showReader, showView, showError, clearMessage, applyConfig });
      return;
    }
    state.view = "library";
    for (const v of VIEWS) show($("view-" + v), v === "library");
    document.querySelector('[data-view="library"]').setAttribute("aria-current", "page");
    await guarded(async () => {
      const [status] = await Promise.all([api("status"), loadLibrary()]);
      applyConfig(status.config);
      // The listing was asked for before the configuration was known.
      if (state.listedSort !== currentSort()) {
        await loadLibrary();
      }
    });
    const target = new URLSearchParams(window.location.search).get("open");
    if (target) {
      $("address").value = target;
      await openAddress(target.trim());
    }
  }

  start();
})();
