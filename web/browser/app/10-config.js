// The configuration as the page shows it: theme, network chip, sort,
// layout and the settings form.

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
