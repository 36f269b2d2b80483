// Importing cartridges: checked here against the import limits before the
// upload, then listed one row per file.

const MAX_IMPORT_FILES = 8;
const MAX_CARTRIDGE_BYTES = 2 * 1024 * 1024;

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
