// Ways into the interface: the page handed to the system browser, and an
// address to open given in the page's own address.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");

const { until } = require("../lib/wait");
const { startZulWithLauncher, stopZul } = require("../lib/servers");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { tmp, fx, server, context, origins, watchDialogs, apiCalls } = t;

  const launcher = step("the page handed to the system browser leads to the interface", async () => {
    const launched = await startZulWithLauncher(tmp);
    try {
      assert.ok(!launched.page.includes(new URL(launched.url).searchParams.get("session")), "no token in the launcher's argument");
      origins.push(new URL(launched.url).origin);
      const p = await context.newPage();
      watchDialogs(p);
      await p.goto("file://" + launched.page);
      await until("the interface", async () => p.url() === launched.url && (await p.locator("#library-empty").isVisible()));
      await p.close();
    } finally {
      assert.equal(await stopZul(launched.child), 0);
    }
    assert.ok(!fs.existsSync(launched.page), "the page is removed when zul ends");
  });

  const openParameter = step("a page address with open= opens it after the library", async () => {
    const p = await context.newPage();
    watchDialogs(p);
    await p.goto(server.url + "&open=" + encodeURIComponent("zul://sha256/" + fx.almanac2));
    await until("the opened edition", async () => (await p.locator("#reader-heading").textContent()) === "Signed almanac" && p.locator("#view-reader").isVisible());
    assert.equal(await p.inputValue("#address"), "zul://sha256/" + fx.almanac2);
    assert.ok(apiCalls.some((c) => c.route.startsWith("library?")));
    await p.close();
  });

  return { launcher, openParameter };
};
