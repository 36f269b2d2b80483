// The live preview of `zul open DIRECTORY` (the address carries "preview"):
// marks the page as a preview of files that are neither stored nor signed,
// follows the builds through the change route, and shows each new build of
// the page being read at the same reading position, or the build's failure
// until the author fixes it. The preview has no library, so what needs one
// is disabled.

// A failed change request (the server stopping, a busy preview) is asked
// again after this long, so a gone server costs one request a second.
const PREVIEW_RETRY_MS = 1000;
const PREVIEW_STORED_ONLY_VIEWS = ["library", "recent", "favorites", "discovery", "identities", "versions", "import", "settings"];
const PREVIEW_STORED_ONLY_CONTROLS = ["favorite-button", "check-update", "settings-button", "back-button", "forward-button"];
const PREVIEW_NOT_HERE = "Not available in a preview: the publication is not stored in the library.";

const preview = {
  generation: -1, // the build shown; -1 before the first
  directory: "",
};

function isPreview() {
  return new URLSearchParams(window.location.search).has("preview");
}

// ---- marking the page ----

function addPreviewNotes() {
  const note = el("p", { className: "preview-banner", attrs: { id: "preview-banner" } }, [
    el("strong", { text: "Preview" }),
    el("span", { attrs: { id: "preview-text" } }),
  ]);
  const failure = el("div", { className: "preview-error", attrs: { id: "preview-error", role: "alert" } }, [
    el("p", { className: "preview-error-title", attrs: { id: "preview-error-title" } }),
    el("p", { className: "preview-error-message mono", attrs: { id: "preview-error-message" } }),
    el("p", {
      className: "preview-error-hint",
      text: "Fix the file and save it: the preview rebuilds by itself. The last page that built is shown below.",
    }),
  ]);
  failure.hidden = true;
  document.querySelector("#view-reader .pub-header").before(note, failure);
}

function disableInPreview(node) {
  node.disabled = true;
  node.setAttribute("aria-disabled", "true");
  node.title = PREVIEW_NOT_HERE;
}

// The export link is an anchor: it stays in view, inert, and its click
// never reaches the export.
function disableExportInPreview() {
  const link = $("export-link");
  link.setAttribute("aria-disabled", "true");
  link.title = PREVIEW_NOT_HERE;
  link.addEventListener(
    "click",
    (event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    },
    true,
  );
}

function markPreview() {
  document.documentElement.dataset.preview = "true";
  document.title = "Preview — Zulane Browser";
  for (const view of PREVIEW_STORED_ONLY_VIEWS) disableInPreview(document.querySelector('[data-view="' + view + '"]'));
  for (const id of PREVIEW_STORED_ONLY_CONTROLS) disableInPreview($(id));
  disableExportInPreview();
  $("address").readOnly = true;
  $("open-button").hidden = true;
  addPreviewNotes();
}

function describePreview(build) {
  const built = build.error ? "the last build failed" : "build " + build.generation;
  $("preview-text").textContent =
    " of " + preview.directory + " — built in memory from the files as they are saved; not stored in the library and not signed (" + built + ").";
}

// After showReader: the chip and the facts line say what this is.
function markPreviewReader(result) {
  const chip = $("signature-chip");
  chip.textContent = "PREVIEW";
  chip.classList.remove("verified");
  chip.classList.add("warning");
  $("pub-meta").textContent = ["Preview", "Version " + result.object.version, "Unsigned, not stored"].join(" · ");
  $("object-detail").textContent = "Preview of " + preview.directory;
  $("export-link").removeAttribute("href");
}

// ---- failures ----

function showBuildFailure(error) {
  const where = error.file ? ": " + error.file : "";
  $("preview-error-title").textContent = "The publication does not build" + where + " (" + error.code + ")";
  $("preview-error-message").textContent = error.message;
  $("preview-error").hidden = false;
}

// ---- showing a build ----

// The file the reader shows; empty before the first page.
function previewReading() {
  return (state.current && state.current.file) || "";
}

// Where the reader is in the page, when the frame lets this page see it.
function readPosition() {
  try {
    const w = $("content-frame").contentWindow;
    return { x: w.scrollX, y: w.scrollY };
  } catch (e) {
    return { x: 0, y: 0 };
  }
}

// Scrolls the next page the frame loads to position.
function restorePositionOnLoad(position) {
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

// ---- a new build in place ----

// Loading a page into the frame costs the browser more than the rebuild
// itself, so a new build of the page being read replaces the content of
// the page already there. That page came from a content ticket: it keeps
// the sandbox and the content policy the server gave it (no script, no
// network, no form), and so does everything put into it.

// The frame's document when it is a page the server gave and no other
// load of the frame is under way; null otherwise.
function shownPage() {
  const frame = $("content-frame");
  let doc = null;
  try {
    doc = frame.contentDocument;
  } catch (e) {
    return null;
  }
  if (!doc || doc.readyState !== "complete" || doc.URL !== frame.src) return null;
  return doc.URL.startsWith(window.location.origin + "/content?") ? doc : null;
}

// The page of result as HTML text: the one the change answer carried when
// result is that answer's page, else what its content ticket answers; null
// when it cannot be read.
async function pageText(build, result) {
  if (result === build.open && typeof build.html === "string") return build.html;
  try {
    const response = await fetch(result.content_url, { credentials: "same-origin" });
    return response.ok ? await response.text() : null;
  } catch (e) {
    return null;
  }
}

// Puts html into doc, parsed inert, at the reading position doc had.
// False when the frame moved meanwhile: the caller loads the page instead.
function swapPage(doc, html) {
  if (html === null || shownPage() !== doc) return false;
  const win = doc.defaultView;
  const position = { x: win.scrollX, y: win.scrollY };
  // Parsed by the frame's own parser, so the new page's inline styles are
  // judged by the page's policy, never by the interface's.
  const parsed = new win.DOMParser().parseFromString(html, "text/html");
  doc.replaceChild(doc.adoptNode(parsed.documentElement), doc.documentElement);
  win.scrollTo(position.x, position.y);
  return true;
}

// The page being read (else the entry point) in the new build: opened by
// the server with its answer, or asked for here when that failed or when
// the reader moved to another page while the answer was awaited.
async function openBuild(build) {
  const reading = previewReading();
  if (build.open && (!reading || build.open.file === reading)) return build.open;
  const base = hashAddress(build.hash);
  try {
    return await api("open", { uri: reading && reading !== build.entrypoint ? base + "/" + reading : base });
  } catch (e) {
    if (!reading || reading === build.entrypoint) throw e;
    return api("open", { uri: base });
  }
}

// The page is put in place before anything else of the interface changes:
// a change made first would be laid out again with the new page.
async function showBuild(build) {
  if (build.error) {
    describePreview(build);
    showBuildFailure(build.error);
    return;
  }
  let result;
  try {
    result = await openBuild(build);
  } catch (e) {
    describePreview(build);
    throw e;
  }
  const doc = result.content_url ? shownPage() : null;
  if (doc && swapPage(doc, await pageText(build, result))) {
    await showReader(result, true);
  } else {
    restorePositionOnLoad(readPosition());
    await showReader(result);
  }
  describePreview(build);
  $("preview-error").hidden = true;
  clearMessage();
  markPreviewReader(result);
}

// ---- following the builds ----

async function followBuilds() {
  for (;;) {
    let build;
    try {
      const query = new URLSearchParams({ after: preview.generation, file: previewReading() });
      build = await api("preview?" + query.toString());
    } catch (e) {
      await new Promise((resolve) => setTimeout(resolve, PREVIEW_RETRY_MS));
      continue;
    }
    // A wait that ended without a new build is asked again.
    if (build.generation === preview.generation) continue;
    preview.generation = build.generation;
    preview.directory = build.directory;
    try {
      await showBuild(build);
    } catch (e) {
      showError(e);
    }
  }
}

// Started by start() (90-main.js) instead of the library when the address
// carries "preview".
async function startPreview() {
  state.frameSandbox = "allow-same-origin";
  markPreview();
  await guarded(async () => applyConfig((await api("status")).config));
  await showView("reader", false);
  followBuilds();
}
