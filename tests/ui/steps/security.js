// A hostile cartridge: its page runs no script, sends no request and
// cannot navigate the frame, and its title is inserted as text.
"use strict";

const assert = require("node:assert/strict");

const { sleep, until } = require("../lib/wait");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { fx, server, page, origin, offOrigin, dialogs, unexpectedDialogs, frameText, openAddress, waitForTitle } = t;

  const hostile = step("a hostile cartridge stays inert", async () => {
    const before = dialogs.length;
    const console = [];
    page.on("console", (m) => console.push(m.text()));
    await openAddress("zul://sha256/" + fx.hostile);
    await waitForTitle("Hostile <img src=x onerror=alert(9)>");
    await until("its content", async () => (await frameText("h1")) === "Hostile page");
    const frame = page.frameLocator("#content-frame");
    for (const selector of ["a", "p", "button", "img"]) {
      const target = frame.locator(selector).first();
      if ((await target.count()) === 0) continue;
      await target.hover({ timeout: 2000 }).catch(() => {});
      await target.click({ timeout: 2000 }).catch(() => {});
    }
    await sleep(1000);
    assert.deepEqual(unexpectedDialogs, [], "no script ran");
    assert.equal(dialogs.length, before);
    assert.deepEqual(offOrigin, [], "no request left the loopback origin");
    assert.ok((await page.getAttribute("#content-frame", "src")).startsWith(origin + "/content?ticket="), "the frame did not navigate");
    assert.equal(await page.evaluate(() => document.querySelectorAll("img[onerror], [onclick]").length), 0, "the interface inserted no markup");
    assert.equal(await page.url(), server.url);
  });

  return { hostile };
};
