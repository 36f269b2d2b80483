// The keyboard alone: into and through the page frame, and every main
// view.
"use strict";

const assert = require("node:assert/strict");

const { sleep, until } = require("../lib/wait");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { fx, server, context, page, watchDialogs, frameText, openAddress, waitForTitle } = t;

  const frameTabStop = step("the page frame is a tab stop and scrolls from the keyboard", async () => {
    await openAddress("zul://sha256/" + fx.notes + "/long.md");
    await waitForTitle("Field notes");
    await until("the long page", async () => (await frameText("h1")) === "A long page");
    const frame = page.frames().find((f) => f.url().includes("/content?ticket="));
    const scrollY = () => frame.evaluate(() => window.scrollY);
    await page.focus("#address");
    let reached = false;
    for (let i = 0; i < 20 && !reached; i++) {
      await page.keyboard.press("Tab");
      reached = await page.evaluate(() => document.activeElement && document.activeElement.id === "content-frame");
    }
    assert.ok(reached, "Tab reaches the frame within 20 stops of the address");
    await until("the frame's focus outline", async () =>
      (await page.locator("#frame-box").evaluate((b) => getComputedStyle(b).outlineStyle)) !== "none",
    );
    assert.equal(await scrollY(), 0);
    await page.keyboard.press("PageDown");
    await until("PageDown scrolls", async () => (await scrollY()) > 100);
    const afterPage = await scrollY();
    await page.keyboard.press("ArrowDown");
    await until("ArrowDown scrolls", async () => (await scrollY()) > afterPage);
    await page.keyboard.press("Space");
    await until("Space scrolls", async () => (await scrollY()) > afterPage + 100);
    await page.keyboard.press("End");
    await until("End reaches the end", async () =>
      frame.evaluate(() => Math.abs(window.scrollY + window.innerHeight - document.documentElement.scrollHeight) < 2),
    );
    // The smooth scroll of End may still be settling when Home arrives;
    // Home is pressed again until the page is back at its top.
    await until("Home returns", async () => {
      if ((await scrollY()) === 0) return true;
      await page.keyboard.press("Home");
      await sleep(250);
      return (await scrollY()) === 0;
    });
    // Shift+Tab leaves the page again: first to the box, then onwards.
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "export-link");
    // The skip link, the first stop, is a full-height control when focused.
    const p = await context.newPage();
    await p.goto(server.url);
    await p.keyboard.press("Tab");
    const skip = await p.evaluate(() => ({ cls: document.activeElement.className, h: document.activeElement.getBoundingClientRect().height }));
    await p.close();
    assert.equal(skip.cls, "skip-link");
    assert.ok(skip.h >= 44, "skip link " + skip.h + " px high");
  });

  const everyView = step("keyboard alone reaches and works every main view", async () => {
    const p = await context.newPage();
    watchDialogs(p);
    await p.goto(server.url);
    await p.locator("#library-rows tr").first().waitFor();
    const focused = () => p.evaluate(() => {
      const a = document.activeElement;
      return { id: a.id, text: a.textContent.trim(), view: a.dataset.view || "", outline: getComputedStyle(a).outlineStyle };
    });
    // Tabs forward (at most limit times) until match(focused) holds.
    const tabTo = async (what, match, limit = 80) => {
      for (let i = 0; i < limit; i++) {
        await p.keyboard.press("Tab");
        const f = await focused();
        if (match(f)) {
          assert.notEqual(f.outline, "none", what + " shows its focus");
          return f;
        }
      }
      throw new Error("Tab never reached " + what);
    };
    await tabTo("the address field", (f) => f.id === "address");
    await p.keyboard.type("zul://sha256/" + fx.notes);
    await p.keyboard.press("Enter");
    await until("reader", async () => (await p.locator("#reader-heading").textContent()) === "Field notes");
    await tabTo("a link button", (f) => f.text === "[1] About these notes");
    await p.keyboard.press("Enter");
    await until("the internal page", async () => (await p.inputValue("#address")).endsWith("/about.md"));
    for (const [name, visible] of [["information", "#information-body"], ["versions", "#versions-note"], ["settings", "#settings-form"], ["library", "#library-rows tr"]]) {
      await tabTo("the " + name + " view button", (f) => f.view === name);
      await p.keyboard.press(name === "settings" ? "Space" : "Enter");
      await p.locator(visible).first().waitFor();
      assert.ok(await p.locator("#view-" + name).isVisible(), name);
    }
    await tabTo("the sort selector", (f) => f.id === "sort");
    await tabTo("the gallery button", (f) => f.id === "layout-gallery");
    await p.keyboard.press("Enter");
    await p.locator("#library-gallery li").first().waitFor();
    await tabTo("a tile's Open button", (f) => f.text === "Open");
    await p.keyboard.press("Enter");
    await until("a cartridge opened from the gallery", async () => p.locator("#view-reader").isVisible());
    await p.locator('.sidebar [data-view="library"]').focus();
    await p.keyboard.press("Enter");
    await tabTo("the list button", (f) => f.id === "layout-list", 20);
    await p.keyboard.press("Enter");
    await p.locator("#library-rows tr").first().waitFor();
    await p.close();
  });

  return { frameTabStop, everyView };
};
