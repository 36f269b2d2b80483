// Every view, light and dark, wide and narrow: screenshots and axe-core.
"use strict";

const assert = require("node:assert/strict");
const path = require("node:path");

const { sleep, until } = require("../lib/wait");
const { axeViolations } = require("../lib/axe");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { fx, shotsDir, page, view, frameText, openAddress, waitForTitle, setting } = t;

  // axe-core's findings per view, theme and width, printed at the end.
  const accessibility = [];
  const VIEWS = ["library", "recent", "favorites", "discovery", "identities", "information", "versions", "import", "settings"];

  // Every view at one width and theme: a screenshot, an axe-core run, and at
  // narrow widths no horizontal scrolling.
  const surveyViews = async (theme, width) => {
    const suffix = theme + (width === 1280 ? "" : "-" + width);
    const check = async (name) => {
      const found = await axeViolations(page);
      accessibility.push({ view: name, theme, width, found });
      if (width < 640) {
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 0, name + " scrolls sideways by " + overflow + " px at " + width + " px");
      }
    };
    await openAddress("zul://sha256/" + fx.notes);
    await waitForTitle("Field notes");
    await until("content", async () => (await frameText("h1")) === "Field notes");
    await page.screenshot({ path: path.join(shotsDir, "reader-" + suffix + ".png") });
    await check("reader");
    for (const name of VIEWS) {
      await view(name);
      await sleep(250);
      await page.screenshot({ path: path.join(shotsDir, name + "-" + suffix + ".png"), fullPage: true });
      await check(name);
    }
    await view("library");
    await page.click("#layout-gallery");
    await page.locator("#library-gallery li img").first().waitFor();
    // Covers are asked for as tiles come near the window.
    for (const tile of await page.locator("#library-gallery li").all()) await tile.scrollIntoViewIfNeeded();
    await until("covers", () => page.locator("#library-gallery img").evaluateAll((imgs) => imgs.every((i) => i.complete && i.naturalWidth > 0)));
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(shotsDir, "gallery-" + suffix + ".png"), fullPage: true });
    await check("gallery");
    await page.click("#layout-list");
    await page.locator("#library-rows tr").first().waitFor();
  };

  const survey = step("every view, light and dark, at 1280 and 390 px: screenshots and axe-core", async () => {
    for (const theme of ["light", "dark"]) {
      await setting({ theme });
      assert.equal(await page.getAttribute("html", "data-theme"), theme);
      for (const width of [1280, 390]) {
        await page.setViewportSize({ width, height: 860 });
        await surveyViews(theme, width);
      }
      await page.setViewportSize({ width: 1280, height: 860 });
    }
    await setting({ theme: "light" });
    const serious = accessibility.flatMap((a) =>
      a.found.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => a.view + " " + a.theme + " " + a.width + ": " + v.id + " " + v.nodes.join(", ")),
    );
    for (const a of accessibility) {
      const found = a.found.map((v) => v.id + " (" + v.impact + ")").join(", ") || "no violations";
      console.log("  axe-core " + a.view + " " + a.theme + " " + a.width + " px: " + found);
    }
    assert.deepEqual(serious, [], "no serious or critical accessibility violations");
  });

  return { survey };
};
