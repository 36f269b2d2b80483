// Saving the layout, the sort and the settings form.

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
