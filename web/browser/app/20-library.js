// The library view: the listing as rows or a gallery, drawn a batch at a
// time, and removing an object.

// Rows are drawn this many at a time, as the end of the list comes near.
const ROWS_PER_BATCH = 60;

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

async function removeObject(o) {
  const question = "Remove " + (o.title || o.name) + " from the local library? Version high-water marks are preserved.";
  if (!window.confirm(question)) return;
  await guarded(async () => {
    await api("remove", { hash: o.hash });
    await loadLibrary();
    say("Cartridge removed. Version high-water marks were preserved.");
  });
}
