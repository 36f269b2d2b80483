// The discovery view: the references the open cartridge declares.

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
