// The library view: what a fresh library shows, search, sort, export and
// removal, and a library too large to draw at once.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");

const { sleep, until } = require("../lib/wait");
const { startZul, stopZul } = require("../lib/servers");
const { makeLargeLibrary } = require("../lib/fixtures");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { tmp, server, context, page, origins, dialogs, watchDialogs, text, expectMessage, view } = t;

  const startUp = step("start-up shows the empty library and the configuration", async () => {
    await page.goto(server.url);
    await page.locator("#library-empty").waitFor();
    assert.equal(await text("#library-empty"), "No cartridges match this view. Import a PNG cartridge to begin.");
    assert.equal(await text("#network-chip"), "Network: Online");
    assert.equal(await text("#status-text"), "Local-first resolution");
    assert.equal(await text(".statusbar .version"), "ZUL 0.0.5-alpha");
    assert.equal(await text("#object-detail"), "Local library");
    assert.equal(await text("#signature-chip"), "No cartridge");
    assert.equal(await page.title(), "Zulane Browser");
    assert.equal(await page.locator("#message").isHidden(), true);
  });

  const searchSortExportRemove = step("library search, sort, export and removal", async () => {
    await view("library");
    await page.fill("#search", "ALMANAC");
    await until("the search", async () => (await page.locator("#library-rows tr").count()) === 2);
    await page.fill("#search", "");
    await until("the whole library", async () => (await page.locator("#library-rows tr").count()) === 4);
    await page.selectOption("#sort", "size");
    await until("sorted by size", async () => {
      const sizes = await page.locator("#library-rows tr").evaluateAll((trs) => trs.map((tr) => tr.children[2].textContent));
      return sizes.length === 4 && JSON.stringify(sizes) === JSON.stringify(sizes.slice().sort((a, b) => parseFloat(a) - parseFloat(b)));
    });
    const reloaded = await context.newPage();
    await reloaded.goto(server.url);
    await until("the saved sort", async () => (await reloaded.inputValue("#sort")) === "size");
    await reloaded.close();
    await page.selectOption("#sort", "name");

    const row = () => page.locator("#library-rows tr", { hasText: "Field notes" });
    const [download] = await Promise.all([page.waitForEvent("download"), row().locator("button", { hasText: "Export" }).click()]);
    assert.equal(download.suggestedFilename(), "notes.zul.png");
    assert.deepEqual(fs.readFileSync(await download.path()), fs.readFileSync(path.join(tmp, "notes.zul.png")));

    t.answers = [false];
    await row().locator("button", { hasText: "Remove" }).click();
    await sleep(300);
    assert.equal(dialogs[dialogs.length - 1], "Remove Field notes from the local library? Version high-water marks are preserved.");
    assert.equal(await page.locator("#library-rows tr").count(), 4, "declined: kept");
    t.answers = [true];
    await row().locator("button", { hasText: "Remove" }).click();
    await expectMessage("Cartridge removed. Version high-water marks were preserved.");
    assert.equal(await page.locator("#library-rows tr").count(), 3);
  });

  const largeLibrary = step("a large library: rows drawn as they come near, tickets only for rows in view", async () => {
    const count = 150;
    const library = path.join(tmp, "large-library");
    makeLargeLibrary(tmp, library, count);
    const big = await startZul(library);
    origins.push(big.origin);
    try {
      const p = await context.newPage();
      watchDialogs(p);
      const ticketBodies = [];
      p.on("request", (r) => {
        if (r.url() === big.origin + "/api/tickets") ticketBodies.push(JSON.parse(r.postData()));
      });
      await p.goto(big.url);
      await p.locator("#library-rows tr").first().waitFor();
      const rows = () => p.locator("#library-rows tr").count();
      assert.ok((await rows()) < count, "not every row is drawn at once");
      await until("every row after scrolling", async () => {
        await p.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        return (await rows()) === count;
      }, 20000);
      assert.equal(ticketBodies.length, 0, "the list asks for no tickets before an export");

      // Two more listings (another tab, say) replace every ticket the page
      // was given; Export still downloads the cartridge.
      await p.evaluate(async () => {
        const headers = { "X-ZUL-Session": document.querySelector('meta[name="zul-session"]').content };
        for (let i = 0; i < 2; i++) await fetch("/api/library", { headers });
      });
      await p.evaluate(() => window.scrollTo(0, 0));
      const first = p.locator("#library-rows tr").first();
      const index = Number(/Shelf item (\d+)/.exec(await first.locator(".row-title").textContent())[1]);
      const [download] = await Promise.all([p.waitForEvent("download"), first.locator("button", { hasText: "Export" }).click()]);
      assert.equal(download.suggestedFilename(), "many.zul.png");
      assert.deepEqual(fs.readFileSync(await download.path()), fs.readFileSync(path.join(tmp, "many" + index + ".zul.png")));
      assert.deepEqual(ticketBodies.map((b) => [b.kind, b.hashes.length]), [["export", 1]]);

      // The reader's Export link, after the open's own tickets were replaced.
      await first.locator("button", { hasText: "Open" }).click();
      await until("the reader", async () => p.locator("#view-reader").isVisible() && /Shelf item/.test(await p.locator("#reader-heading").textContent()));
      await p.evaluate(async () => {
        const headers = { "X-ZUL-Session": document.querySelector('meta[name="zul-session"]').content };
        for (let i = 0; i < 2; i++) await fetch("/api/library", { headers });
      });
      const [again] = await Promise.all([p.waitForEvent("download"), p.click("#export-link")]);
      assert.deepEqual(fs.readFileSync(await again.path()), fs.readFileSync(path.join(tmp, "many" + index + ".zul.png")));
      // The listing this view asks for has arrived before the layout changes,
      // so that the rows drawn are that listing's.
      await Promise.all([
        p.waitForResponse((r) => r.url().startsWith(big.origin + "/api/library")),
        p.locator('.sidebar [data-view="library"]').click(),
      ]);
      await p.locator("#library-rows tr").first().waitFor();
      ticketBodies.length = 0;

      // The gallery asks for the covers in view; a refused cover is asked
      // for once more and then shows.
      let served = 0;
      await p.route("**/cover?ticket=*", (route) => {
        if (served++ === 0) {
          return route.fulfill({ status: 403, contentType: "application/json", body: '{"error":{"code":"TICKET_REJECTED","message":"invalid or expired ticket"}}' });
        }
        return route.continue();
      });
      await p.click("#layout-gallery");
      await p.locator("#library-gallery li").first().waitFor();
      const covers = () =>
        p.locator("#library-gallery img").evaluateAll((imgs) =>
          imgs.map((i) => ({ inView: i.getBoundingClientRect().top < window.innerHeight, src: !!i.getAttribute("src"), loaded: i.complete && i.naturalWidth > 0, missing: i.classList.contains("missing") })),
        );
      await until("every cover in view", async () => {
        const inView = (await covers()).filter((c) => c.inView);
        return inView.length > 0 && inView.every((c) => c.loaded);
      });
      const all = await covers();
      assert.ok(all.some((c) => !c.inView && !c.src), "covers far below the window are not asked for yet");
      assert.equal(all.filter((c) => c.missing).length, 0, "no broken cover");
      const asked = new Set(ticketBodies.filter((b) => b.kind === "cover").flatMap((b) => b.hashes));
      assert.ok(asked.size > 0 && asked.size < count, "cover tickets asked for " + asked.size + " of " + count);
      assert.ok(ticketBodies.every((b) => b.hashes.length <= 64));
      assert.ok(served >= 2, "the refused cover was asked for again");
      await p.close();
    } finally {
      assert.equal(await stopZul(big.child), 0);
    }
  });

  return { startUp, searchSortExportRemove, largeLibrary };
};
