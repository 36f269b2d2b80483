// Switching between the views of the main area and loading what each
// shows.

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
