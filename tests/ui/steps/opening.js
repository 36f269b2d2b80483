// Opening an address: the confirmations the resolver asks for, error
// texts, what a failed open leaves, and an open in progress.
"use strict";

const assert = require("node:assert/strict");

const { sleep, until } = require("../lib/wait");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { fx, page, dialogs, text, message, expectMessage, heading, openAddress, waitForTitle, linkButton } = t;

  const confirmations = step("first-use and chain confirmations accumulate flags", async () => {
    const bodies = [];
    const refusals = ["TOFU_REQUIRED", "UNVERIFIED_CHAIN"];
    await page.route("**/api/open", (route) => {
      const body = JSON.parse(route.request().postData());
      bodies.push(body);
      const code = refusals.shift();
      if (code) {
        return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ error: { code, message: "publication could not be opened" } }) });
      }
      return route.continue({ postData: JSON.stringify(Object.assign(body, { uri: "zul://sha256/" + fx.almanac2 })) });
    });
    t.answers = [true, true];
    const asked = dialogs.length;
    await openAddress("zul://news.example/front");
    await waitForTitle("Signed almanac");
    assert.deepEqual(dialogs.slice(asked), [
      "A new domain/key association was presented. Accept it only if you verified the key independently. Continue?",
      "The predecessor chain is incomplete or divergent. Promote this authenticated candidate while retaining the warning?",
    ]);
    const flags = (b) => [b.accept_tofu, b.accept_key_change, b.accept_unverified_chain, b.update];
    assert.deepEqual(bodies.map(flags), [
      [false, false, false, false],
      [true, false, false, false],
      [true, false, true, false],
    ]);
    assert.ok(bodies.every((b) => b.uri === "zul://news.example/front" || b.uri === "zul://sha256/" + fx.almanac2));

    // A declined question shows the error and asks nothing more.
    refusals.push("DOMAIN_KEY_CHANGED");
    t.answers = [false];
    await openAddress("zul://news.example/front");
    await expectMessage("The domain presented an unexpected key. Review it before accepting any change. (DOMAIN_KEY_CHANGED)");
    assert.equal(dialogs[dialogs.length - 1], "The domain key changed. Accept the replacement key only after independent verification. Continue?");
    assert.equal(bodies.length, 4);
    await page.unroute("**/api/open");
  });

  const errorTexts = step("error texts: a non-JSON answer and a code without a user text", async () => {
    await page.route("**/api/open", (route) => route.fulfill({ status: 502, contentType: "text/html", body: "<h1>Bad gateway</h1>" }));
    await openAddress("zul://sha256/" + fx.notes);
    await expectMessage("Local service returned an invalid response. (INVALID_RESPONSE)");
    assert.ok(await page.locator("#message.error").isVisible());
    await page.unroute("**/api/open");
    await page.route("**/api/open", (route) =>
      route.fulfill({ status: 400, contentType: "application/json", body: '{"error":{"code":"NETWORK_ERROR","message":"publication could not be opened"}}' }),
    );
    await openAddress("zul://sha256/" + fx.notes);
    await expectMessage("publication could not be opened (NETWORK_ERROR)");
    await page.unroute("**/api/open");
    await openAddress("zul://bad address");
    await expectMessage("This is not a valid canonical ZUL address. (INVALID_URI)");
  });

  const failedOpen = step("a failed open clears the reader and its trust badge", async () => {
    await openAddress("zul://sha256/" + fx.almanac2);
    await waitForTitle("Signed almanac");
    assert.ok(await page.locator("#signature-chip.verified").isVisible());
    const missing = "zul://sha256/" + "0".repeat(64);
    await openAddress(missing);
    await page.locator("#message.error").waitFor();
    assert.equal(await page.inputValue("#address"), missing);
    assert.equal(await text("#signature-chip"), "No cartridge");
    assert.equal(await page.locator("#signature-chip.verified, #signature-chip.warning").count(), 0);
    assert.equal(await heading(), "Reader");
    assert.equal(await text("#pub-meta"), "");
    assert.ok(await page.locator("#reader-body").isHidden());
    assert.ok(await page.locator("#pub-actions").isHidden());
    assert.equal(await text("#object-detail"), "Local library");
    // A failed link from a page clears it too, and shows the link's address.
    await openAddress("zul://sha256/" + fx.notes);
    await waitForTitle("Field notes");
    await page.route("**/api/open", (route) =>
      route.fulfill({ status: 400, contentType: "application/json", body: '{"error":{"code":"NOT_FOUND","message":"publication could not be opened"}}' }),
    );
    await linkButton("[2] The hostile page").click();
    await expectMessage("The publication or object was not found. (NOT_FOUND)");
    await page.unroute("**/api/open");
    assert.equal(await page.inputValue("#address"), "zul://sha256/" + fx.hostile);
    assert.ok(await page.locator("#reader-body").isHidden());
  });

  const inProgress = step("an open in progress shows where the user looks and refuses a second submit", async () => {
    let release;
    const held = new Promise((r) => (release = r));
    let seen = 0;
    await page.route("**/api/open", async (route) => {
      seen++;
      await held;
      return route.continue();
    });
    const address = "zul://sha256/" + fx.almanac1;
    try {
      await openAddress(address);
      await until("the open to be under way", async () => seen === 1);
      // The signs wait a moment, so that a quick open does not flash them.
      await until("the signs of an open", async () => (await text("#open-button")) === "Opening…");
      assert.equal(await page.getAttribute("#open-button", "aria-disabled"), "true");
      assert.ok(await page.locator("#open-progress").isVisible());
      assert.equal(await message(), "Opening " + address + "…");
      const bar = await page.locator("#open-progress").boundingBox();
      assert.ok(bar.y < 200, "the progress runs along the address zone, in view");
      // aria-disabled keeps the buttons focusable; clicking them does nothing.
      await page.press("#address", "Enter");
      await page.click("#open-button", { force: true });
      await page.click("#reload-button", { force: true });
      await sleep(300);
      assert.equal(seen, 1, "no second open while one runs");
    } finally {
      release();
    }
    await waitForTitle("Signed almanac");
    await page.unroute("**/api/open");
    assert.equal(await text("#open-button"), "Open");
    assert.ok(await page.locator("#open-progress").isHidden());
    assert.ok(await page.locator("#message").isHidden());
  });

  return { confirmations, errorTexts, failedOpen, inProgress };
};
