// The reader: a page opened by address in its sandboxed frame, its link
// buttons with back and forward, and external links by the configured
// policy.
"use strict";

const assert = require("node:assert/strict");

const { sleep, until } = require("../lib/wait");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { fx, context, page, origin, offOrigin, dialogs, text, view, frameText, openAddress, waitForTitle, linkButton, setting } = t;

  const opensByAddress = step("opening by address shows the reader with an empty sandbox", async () => {
    await openAddress("  zul://sha256/" + fx.notes + "  ");
    await waitForTitle("Field notes");
    assert.equal(await page.inputValue("#address"), "zul://sha256/" + fx.notes);
    assert.equal(await text("#pub-kind"), "TEXT / PAGE");
    assert.equal(await text("#pub-meta"), "UNSIGNED · Version 1 · Unsigned local cartridge");
    assert.equal(await text("#signature-chip"), "UNSIGNED");
    assert.ok(await page.locator("#signature-chip.warning").isVisible());
    assert.match(await text("#object-detail"), /^\d+(\.\d)? (B|KiB) · Local copy$/);
    assert.equal(await page.getAttribute("#content-frame", "sandbox"), "");
    assert.ok((await page.getAttribute("#content-frame", "src")).startsWith(origin + "/content?ticket="));
    assert.ok(await page.locator("#welcome").isHidden());
    await until("frame content", async () => (await frameText("h1")) === "Field notes");
    const links = await page.locator("#links-list li").allTextContents();
    assert.deepEqual(links, [
      "[1] About these notes",
      "[2] The hostile page",
      "[3] An external page",
      "[4] A plain web page (unavailable)",
    ]);
    assert.equal(await page.locator("#links-list li:nth-child(4) button").count(), 0, "an unavailable link is inert text");
  });

  const linksBackForward = step("link buttons, back and forward", async () => {
    await linkButton("[1] About these notes").click();
    await until("the internal page", async () => (await page.inputValue("#address")) === "zul://sha256/" + fx.notes + "/about.md");
    await until("its content", async () => (await frameText("h1")) === "About");
    await page.click("#back-button");
    await until("back", async () => (await page.inputValue("#address")) === "zul://sha256/" + fx.notes);
    await linkButton("[2] The hostile page").click();
    await waitForTitle("Hostile <img src=x onerror=alert(9)>");
    await page.click("#back-button");
    await waitForTitle("Field notes");
    await page.click("#forward-button");
    await waitForTitle("Hostile <img src=x onerror=alert(9)>");
    await page.click("#back-button");
    await waitForTitle("Field notes");
  });

  const externalLinks = step("external links follow the configured policy", async () => {
    const pagesBefore = context.pages().length;
    t.answers = [false];
    await linkButton("[3] An external page").click();
    await until("the question", async () => dialogs.includes("Open the external HTTPS page in your conventional browser?\n\nhttps://example.org/notes"));
    await sleep(300);
    assert.equal(context.pages().length, pagesBefore, "declined: nothing opens");

    await setting({ external: "block" });
    await view("reader");
    const asked = dialogs.length;
    await linkButton("[3] An external page").click();
    await sleep(300);
    assert.equal(dialogs.length, asked, "blocked: no question");
    assert.equal(context.pages().length, pagesBefore, "blocked: nothing opens");

    await setting({ external: "allow" });
    await view("reader");
    const [popup] = await Promise.all([context.waitForEvent("page"), linkButton("[3] An external page").click()]);
    assert.equal(await popup.evaluate(() => window.opener), null, "no opener");
    await until("the external request", async () => offOrigin.some((r) => r.url === "https://example.org/notes"));
    const external = offOrigin.filter((r) => r.url === "https://example.org/notes");
    assert.ok(external.every((r) => r.referer === undefined), "no referrer");
    await popup.close();
    offOrigin.splice(0, offOrigin.length, ...offOrigin.filter((r) => r.url !== "https://example.org/notes"));
    assert.equal(dialogs.length, asked);
    await setting({ external: "confirm" });
  });

  return { opensByAddress, linksBackForward, externalLinks };
};
