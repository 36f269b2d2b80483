// The offline switch: what it says, what it refuses, and that it lasts.
"use strict";

const assert = require("node:assert/strict");

const { until } = require("../lib/wait");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { page, text, expectMessage, openAddress, setting } = t;

  const offlineSwitch = step("the offline switch", async () => {
    await setting({ offline: true });
    assert.equal(await text("#network-chip"), "Network: Offline");
    assert.equal(await text("#status-text"), "Offline — external connections blocked");
    await openAddress("zul://news.example/front");
    await expectMessage("No validated local copy is available in offline mode. (OFFLINE_MISS)");
    await page.reload();
    await until("offline after a reload", async () => (await text("#network-chip")) === "Network: Offline");
    await setting({ offline: false });
    assert.equal(await text("#network-chip"), "Network: Online");
  });

  return { offlineSwitch };
};
