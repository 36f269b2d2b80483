// Wiring the controls and starting the page. Runs last: every declaration
// of the other files is in place by then.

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
  // A live preview has no library: it starts on its own (60-preview.js).
  if (isPreview()) return startPreview();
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
