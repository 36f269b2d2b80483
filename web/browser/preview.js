// The live preview of `zul open DIRECTORY`: marks the page as a preview of
// files that are neither stored nor signed, follows the builds through the
// change route, and shows each new build of the page being read at the same
// reading position, or the build's failure until the author fixes it.
"use strict";

window.zulPreview = (function () {
  // A failed change request (the server stopping, a busy preview) is asked
  // again after this long, so a gone server costs one request a second.
  const RETRY_MS = 1000;
  // What needs a stored object or the library, and so has no meaning here.
  const STORED_ONLY_VIEWS = ["library", "recent", "favorites", "discovery", "identities", "versions", "import", "settings"];
  const STORED_ONLY_CONTROLS = ["favorite-button", "check-update", "settings-button", "back-button", "forward-button"];
  const NOT_HERE = "Not available in a preview: the publication is not stored in the library.";

  let app = null; // what app.js hands over (see start)
  let generation = -1; // the build shown; -1 before the first
  let directory = "";

  const $ = (id) => document.getElementById(id);

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // ---- marking the page ----

  function banner() {
    const note = app.el("p", { className: "preview-banner", attrs: { id: "preview-banner" } }, [
      app.el("strong", { text: "Preview" }),
      app.el("span", { attrs: { id: "preview-text" } }),
    ]);
    const failure = app.el("div", { className: "preview-error", attrs: { id: "preview-error", role: "alert" } }, [
      app.el("p", { className: "preview-error-title", attrs: { id: "preview-error-title" } }),
      app.el("p", { className: "preview-error-message mono", attrs: { id: "preview-error-message" } }),
      app.el("p", {
        className: "preview-error-hint",
        text: "Fix the file and save it: the preview rebuilds by itself. The last page that built is shown below.",
      }),
    ]);
    failure.hidden = true;
    const header = document.querySelector("#view-reader .pub-header");
    header.before(note, failure);
  }

  function disable(node) {
    node.disabled = true;
    node.setAttribute("aria-disabled", "true");
    node.title = NOT_HERE;
  }

  // The export link is an anchor: it stays in view, inert, and its click
  // never reaches the export.
  function disableExport() {
    const link = $("export-link");
    link.setAttribute("aria-disabled", "true");
    link.title = NOT_HERE;
    link.addEventListener(
      "click",
      (event) => {
        event.preventDefault();
        event.stopImmediatePropagation();
      },
      true,
    );
  }

  function mark() {
    document.documentElement.dataset.preview = "true";
    document.title = "Preview — Zulane Browser";
    for (const view of STORED_ONLY_VIEWS) disable(document.querySelector('[data-view="' + view + '"]'));
    for (const id of STORED_ONLY_CONTROLS) disable($(id));
    disableExport();
    $("address").readOnly = true;
    $("open-button").hidden = true;
    banner();
  }

  function describe(state) {
    const built = state.error ? "the last build failed" : "build " + state.generation;
    $("preview-text").textContent =
      " of " + directory + " — built in memory from the files as they are saved; not stored in the library and not signed (" + built + ").";
  }

  // After showReader: the chip and the facts line say what this is.
  function markReader(result) {
    const chip = $("signature-chip");
    chip.textContent = "PREVIEW";
    chip.classList.remove("verified");
    chip.classList.add("warning");
    $("pub-meta").textContent = ["Preview", "Version " + result.object.version, "Unsigned, not stored"].join(" · ");
    $("object-detail").textContent = "Preview of " + directory;
    $("export-link").removeAttribute("href");
  }

  // ---- failures ----

  function showFailure(error) {
    const where = error.file ? ": " + error.file : "";
    $("preview-error-title").textContent = "The publication does not build" + where + " (" + error.code + ")";
    $("preview-error-message").textContent = error.message;
    $("preview-error").hidden = false;
  }

  function hideFailure() {
    $("preview-error").hidden = true;
  }

  // ---- showing a build ----

  // Where the reader is in the page, when the frame lets us see it.
  function readPosition() {
    try {
      const w = $("content-frame").contentWindow;
      return { x: w.scrollX, y: w.scrollY };
    } catch (e) {
      return { x: 0, y: 0 };
    }
  }

  // Scrolls the next page the frame loads to position.
  function restoreOnLoad(position) {
    const frame = $("content-frame");
    frame.addEventListener(
      "load",
      () => {
        try {
          frame.contentWindow.scrollTo(position.x, position.y);
        } catch (e) {
          // A page the frame may not reach starts at the top.
        }
      },
      { once: true },
    );
  }

  // The address of file in the build with hash; the entry point's without
  // a file.
  function address(hash, file, entrypoint) {
    return "zul://sha256/" + hash + (file && file !== entrypoint ? "/" + file : "");
  }

  // The file the reader shows; empty before the first page.
  function reading() {
    return (app.state.current && app.state.current.file) || "";
  }

  // The page being read (else the entry point) in the new build: opened by
  // the server with its answer, or asked for here.
  async function openBuild(state) {
    if (state.open) return state.open;
    const reading = (app.state.current && app.state.current.file) || "";
    try {
      return await app.api("open", { uri: address(state.hash, reading, state.entrypoint) });
    } catch (e) {
      // The page was removed or renamed: the publication's first page.
      if (!reading || reading === state.entrypoint) throw e;
      return app.api("open", { uri: address(state.hash, "", state.entrypoint) });
    }
  }

  async function show(state) {
    describe(state);
    if (state.error) {
      showFailure(state.error);
      if (!app.state.current) await app.showView("reader", false);
      return;
    }
    const position = readPosition();
    const result = await openBuild(state);
    hideFailure();
    app.clearMessage();
    restoreOnLoad(position);
    await app.showReader(result);
    markReader(result);
  }

  // ---- following the builds ----

  async function follow() {
    for (;;) {
      let state;
      try {
        state = await app.api("preview?" + new URLSearchParams({ after: generation, file: reading() }).toString());
      } catch (e) {
        await sleep(RETRY_MS);
        continue;
      }
      // A wait that ended without a new build is asked again.
      if (state.generation === generation) continue;
      generation = state.generation;
      directory = state.directory;
      try {
        await show(state);
      } catch (e) {
        app.showError(e);
      }
    }
  }

  // Called by app.js instead of its library start-up when the address
  // carries "preview". hooks: { api, el, state, showReader, showView,
  // showError, clearMessage, applyConfig } of app.js.
  async function start(hooks) {
    app = hooks;
    app.state.frameSandbox = "allow-same-origin";
    mark();
    try {
      const status = await app.api("status");
      app.applyConfig(status.config);
    } catch (e) {
      app.showError(e);
    }
    await app.showView("reader", false);
    follow();
  }

  return { start };
})();
