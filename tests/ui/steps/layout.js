// Layouts by width: one column, links under the frame, reduced motion, and
// no sideways scrolling on narrow screens.
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");

const { sleep } = require("../lib/wait");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { fx, shotsDir, page, view, openAddress, waitForTitle } = t;

  const layouts = step("layouts: one column below 640 px, links under the frame below 900 px, reduced motion", async () => {
    await openAddress("zul://sha256/" + fx.notes);
    await waitForTitle("Field notes");
    const box = (s) => page.locator(s).boundingBox();
    await page.setViewportSize({ width: 860, height: 900 });
    assert.ok((await box(".links-panel")).y > (await box("#content-frame")).y, "links under the frame");
    await page.setViewportSize({ width: 600, height: 900 });
    assert.ok((await box("main")).y > (await box(".sidebar")).y, "one column");
    await page.screenshot({ path: path.join(shotsDir, "reader-narrow-light.png"), fullPage: true });
    await page.setViewportSize({ width: 1280, height: 860 });
    assert.ok((await box(".links-panel")).x > (await box("#content-frame")).x, "links beside the frame");
    const height = await page.locator("#back-button").evaluate((b) => b.getBoundingClientRect().height);
    assert.ok(height >= 44, "controls at least 44 px high");
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).scrollBehavior), "smooth");
    await page.emulateMedia({ reducedMotion: "reduce" });
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).scrollBehavior), "auto");
    await page.emulateMedia({ reducedMotion: null });
  });

  const narrowScreens = step("narrow screens: no sideways scrolling at 360 px, the library as cards", async () => {
    await page.setViewportSize({ width: 360, height: 800 });
    try {
      // The rows measured are those of the listing this view asks for, not
      // earlier ones it is about to replace.
      await Promise.all([page.waitForResponse((r) => r.url().includes("/api/library")), view("library")]);
      await page.locator("#library-rows tr").first().waitFor();
      const fits = await page.evaluate(() => {
        const b = document.getElementById("settings-button").getBoundingClientRect();
        return { overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth, right: b.right, width: window.innerWidth };
      });
      assert.ok(fits.overflow <= 0, "sideways by " + fits.overflow);
      assert.ok(fits.right <= fits.width, "the Settings button is whole");
      const card = await page.locator("#library-rows tr", { hasText: "Signed almanac" }).first().evaluate((tr) => ({
        display: getComputedStyle(tr).display,
        title: tr.querySelector(".row-title").getBoundingClientRect().width,
        key: tr.querySelector(".row-key").getBoundingClientRect().width,
        header: getComputedStyle(tr.closest("table").tHead).display,
      }));
      assert.equal(card.display, "flex");
      assert.equal(card.header, "none");
      assert.ok(card.title > 250 && card.key > 250, "names and keys get the card's width: " + JSON.stringify(card));
      for (const name of ["reader", "information", "versions", "identities"]) {
        await view(name);
        await sleep(200);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 0, name + " scrolls sideways by " + overflow);
      }
    } finally {
      await page.setViewportSize({ width: 1280, height: 860 });
    }
  });

  return { layouts, narrowScreens };
};
