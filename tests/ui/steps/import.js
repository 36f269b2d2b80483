// Importing cartridges: the limits checked before sending, what a rejected
// file shows, the file chooser and the drop zone.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const { sleep } = require("../lib/wait");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { tmp, fx, page, apiCalls, calls, text, expectMessage, view } = t;

  const limits = step("import limits refuse nine files and a file over 2 MiB before sending", async () => {
    await view("import");
    const nine = Array.from({ length: 9 }, (_, i) => ({ name: "c" + i + ".zul.png", mimeType: "image/png", buffer: Buffer.from("x") }));
    await page.setInputFiles("#import-files", nine);
    await expectMessage("Select at most 8 files per import.");
    assert.ok(await page.locator("#message.error").isVisible());
    await page.setInputFiles("#import-files", [
      { name: "small.zul.png", mimeType: "image/png", buffer: Buffer.from("x") },
      { name: "big.zul.png", mimeType: "image/png", buffer: Buffer.alloc(2 * 1024 * 1024 + 1) },
    ]);
    await expectMessage("big.zul.png exceeds the 2 MiB cartridge limit.");
    await sleep(200);
    assert.equal(calls("import"), 0, "nothing was sent");
  });

  const plainPng = step("a plain PNG alone: no success look, the row says what is accepted, one picker", async () => {
    await view("import");
    const pickers = await page.locator("#view-import input[type=file], #view-import .file-label").evaluateAll((nodes) =>
      nodes.filter((n) => {
        const r = n.getBoundingClientRect();
        return r.width > 2 && r.height > 2 && getComputedStyle(n).opacity !== "0";
      }).map((n) => n.textContent.trim()),
    );
    assert.deepEqual(pickers, ["Choose cartridge files"]);
    await page.setInputFiles("#import-files", [{ name: "holiday.png", mimeType: "image/png", buffer: fs.readFileSync(path.join(tmp, "notes/cover.png")) }]);
    await expectMessage("Import validation complete.");
    assert.ok(await page.locator("#message.info").isVisible(), "nothing imported: the closing text is neutral");
    assert.equal(await page.locator("#message.success, #message.error").count(), 0);
    const row = page.locator("#import-results li");
    assert.equal(await row.count(), 1);
    assert.ok(await row.evaluate((li) => li.classList.contains("failed")));
    assert.equal(await row.locator(".row-error").textContent(), "cartridge rejected");
    assert.match(await row.textContent(), /Zulane cartridge: a PNG of at most 2 MiB/);
    // The picker is reached from the keyboard and shows its focus.
    await page.focus("#import-files");
    assert.notEqual(await page.locator(".file-label").evaluate((l) => getComputedStyle(l).outlineStyle), "none");
  });

  const fileChooser = step("import by the file chooser validates each file", async () => {
    const importsBefore = calls("import");
    await page.setInputFiles(
      "#import-files",
      ["notes.zul.png", "hostile.zul.png", "almanac1.zul.png", "almanac2.zul.png", "notes/cover.png"].map((n) => ({
        name: n === "notes/cover.png" ? "damaged.zul.png" : n,
        mimeType: "image/png",
        buffer: fs.readFileSync(path.join(tmp, n)),
      })),
    );
    await expectMessage("Import validation complete.");
    assert.ok(await page.locator("#message.success").isVisible(), "something was imported: a success");
    assert.equal(calls("import"), importsBefore + 1);
    const upload = apiCalls.filter((c) => c.route === "import").pop().request;
    assert.match(upload.headers()["content-type"], /^multipart\/form-data; boundary=/);
    assert.match(upload.postDataBuffer().toString("latin1"), /name="files"; filename="notes\.zul\.png"/);
    const rows = await page.locator("#import-results li").allTextContents();
    assert.equal(rows.length, 5);
    assert.match(rows[0], new RegExp("Field notes.*" + fx.notes));
    assert.match(rows[4], /damaged\.zul\.png.*cartridge rejected/);
    await view("library");
    assert.equal(await page.locator("#library-rows tr").count(), 4);
  });

  const dropZone = step("import by the drop zone", async () => {
    await view("import");
    const bytes = fs.readFileSync(path.join(tmp, "notes.zul.png")).toString("base64");
    const transfer = await page.evaluateHandle((b64) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const t = new DataTransfer();
      t.items.add(new File([data], "again.zul.png", { type: "image/png" }));
      return t;
    }, bytes);
    await page.dispatchEvent("#drop-zone", "drop", { dataTransfer: transfer });
    await expectMessage("Import validation complete.");
    assert.match(await text("#import-results li"), /Field notes.*IDEMPOTENT/);
  });

  return { limits, plainPng, fileChooser, dropZone };
};
