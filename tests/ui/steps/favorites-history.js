// Favourites and the history of visits.
"use strict";

const assert = require("node:assert/strict");

const { sleep, until } = require("../lib/wait");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { fx, page, dialogs, text, view, openAddress, waitForTitle } = t;

  const favorites = step("favourites", async () => {
    await openAddress("zul://sha256/" + fx.notes);
    await waitForTitle("Field notes");
    assert.equal(await text("#favorite-button"), "Favorite");
    await page.click("#favorite-button");
    await until("marked", async () => (await text("#favorite-button")) === "Remove favorite");
    await openAddress("zul://sha256/" + fx.almanac2);
    await waitForTitle("Signed almanac");
    await page.click("#favorite-button");
    await until("marked", async () => (await text("#favorite-button")) === "Remove favorite");
    await view("favorites");
    assert.deepEqual(await page.locator("#favorites-list .row-title").allTextContents(), ["Field notes", "Signed almanac"]);
    await page.locator("#favorites-list li", { hasText: "Field notes" }).locator("button").click();
    await waitForTitle("Field notes");
    await page.click("#favorite-button");
    await until("unmarked", async () => (await text("#favorite-button")) === "Favorite");
    await view("library");
    const status = async (title) => (await page.locator("#library-rows tr", { hasText: title }).first().locator("td").nth(3).textContent());
    assert.equal(await status("Field notes"), "Unsigned");
    assert.equal(await status("Hostile"), "Unsigned");
    const almanacStates = await page.locator("#library-rows tr", { hasText: "Signed almanac" }).evaluateAll((rows) => rows.map((r) => r.children[3].textContent));
    assert.ok(almanacStates.includes("Verified · favorite"), almanacStates.join());
  });

  const history = step("history: newest first, open again, clear after the question", async () => {
    await view("recent");
    // Visit times read as local date and time; the exact time stays in datetime.
    const times = await page.locator("#recent-list time").evaluateAll((ts) =>
      ts.map((t) => ({ shown: t.textContent, expected: new Date(t.dateTime).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" }), at: t.dateTime })),
    );
    assert.ok(times.length > 0);
    for (const t of times) {
      assert.equal(t.shown, t.expected);
      assert.doesNotMatch(t.shown, /T\d\d:|Z$/);
      assert.ok(Math.abs(Date.parse(t.at) - Date.now()) < 3600 * 1000, "visited within the hour: " + t.at);
    }
    const titles = await page.locator("#recent-list .row-title").allTextContents();
    assert.equal(titles[0], "Field notes");
    assert.ok(titles.includes("Signed almanac"));
    await page.locator("#recent-list li").nth(1).locator("button", { hasText: "Open again" }).click();
    await waitForTitle(titles[1]);
    await view("recent");
    t.answers = [false];
    await page.click("#clear-history");
    await sleep(300);
    assert.ok((await page.locator("#recent-list li").count()) > 0, "declined: kept");
    t.answers = [true];
    await page.click("#clear-history");
    await until("cleared", async () => (await page.locator("#recent-list li").count()) === 0);
    assert.equal(dialogs[dialogs.length - 1], "Clear persistent history? Favorites and keys are preserved.");
    await view("favorites");
    assert.equal(await page.locator("#favorites-list li").count(), 1, "favourites survive");
  });

  return { favorites, history };
};
