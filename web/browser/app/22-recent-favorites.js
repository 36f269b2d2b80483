// The recent and favourites views, and the reader's favourite button.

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

async function toggleFavorite() {
  if (!state.current) return;
  await guarded(async () => {
    await api("favorite", { hash: state.current.object.hash });
    await loadLibrary();
  });
}
