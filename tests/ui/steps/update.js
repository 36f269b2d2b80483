// Checking for a newer edition: each outcome the message line tells, and a
// real domain served over HTTPS by the hosting fixture.
"use strict";

const assert = require("node:assert/strict");

const { until } = require("../lib/wait");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { fx, domain, context, page, dialogs, watchDialogs, apiCalls, text, expectMessage, view, openAddress, waitForTitle } = t;

  const checkForUpdate = step("check for update says what it found", async () => {
    await openAddress("zul://sha256/" + fx.almanac2);
    await waitForTitle("Signed almanac");
    await view("versions");
    await until("the head note", async () => (await text("#versions-note")).startsWith("Accepted local head"));
    await page.click("#check-update");
    await expectMessage(
      "This address names one fixed edition by its hash, so it has no newer edition. Open the publication by its domain address to check for one.",
    );
    assert.ok(await page.locator("#view-versions").isVisible());

    // The other outcomes of an update of a domain address, answered here by
    // the real open of a stored edition with the address and flags changed.
    const domainAddress = "zul://news.example/almanac";
    const cases = [
      { answer: { hash: fx.almanac2, offline: false }, text: "No newer edition was found: the publication's source still offers version 2.", kind: "success" },
      { answer: { hash: fx.almanac2, offline: true }, text: "Offline mode is on, so no update was attempted. Version 2 stays open.", kind: "info" },
      { error: "OFFLINE_MISS", text: "Offline mode is on, so no update was attempted. (OFFLINE_MISS)", kind: "error" },
      {
        error: "NETWORK_ERROR",
        text: "The publication's source could not be reached; nothing changed. publication could not be opened (NETWORK_ERROR)",
        kind: "error",
      },
      {
        error: "TLS_ERROR",
        text: "The publication's source could not be reached; nothing changed. The secure connection could not be verified. (TLS_ERROR)",
        kind: "error",
      },
      { answer: { hash: fx.almanac1, offline: false }, text: "A newer edition was found: version 1 is now open.", kind: "success", reader: true },
    ];
    for (const c of cases) {
      // Make the current page a domain address's answer first.
      await page.route("**/api/open", async (route) => {
        const body = JSON.parse(route.request().postData());
        if (body.update) {
          if (c.error) {
            return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ error: { code: c.error, message: "publication could not be opened" } }) });
          }
          const response = await route.fetch({ postData: JSON.stringify({ uri: "zul://sha256/" + c.answer.hash }) });
          const json = Object.assign(await response.json(), { uri: domainAddress, offline: c.answer.offline });
          return route.fulfill({ response, json });
        }
        const response = await route.fetch({ postData: JSON.stringify({ uri: "zul://sha256/" + fx.almanac2 }) });
        return route.fulfill({ response, json: Object.assign(await response.json(), { uri: domainAddress }) });
      });
      await openAddress(domainAddress);
      await waitForTitle("Signed almanac");
      await view("versions");
      await until("the head note", async () => (await text("#versions-note")).startsWith("Accepted local head"));
      await page.click("#check-update");
      await expectMessage(c.text);
      assert.ok(await page.locator("#message." + c.kind).isVisible(), c.text);
      assert.ok(await page.locator(c.reader ? "#view-reader" : "#view-versions").isVisible(), c.text);
      assert.equal(await text("#signature-chip"), "VERIFIED", "the page stays after " + c.text);
      await page.unroute("**/api/open");
    }
  });

  const domainAddress = step("a domain address: first use, then the chain, both confirmed", async () => {
    if (!domain) {
      console.log("  skipped: no HTTPS hosting server");
      return;
    }
    const p = await context.newPage();
    watchDialogs(p);
    await p.goto(domain.server.url);
    await p.locator("#library-rows tr").first().waitFor();
    const asked = dialogs.length;
    t.answers = [true, true];
    await p.fill("#address", "zul://news.test/gazette");
    await p.press("#address", "Enter");
    await until("the gazette", async () => (await p.locator("#reader-heading").textContent()) === "Gazette" && p.locator("#view-reader").isVisible(), 30000);
    // The first-use question shows the presented key, and the confirmation
    // names it.
    assert.deepEqual(dialogs.slice(asked), [
      "A new domain/key association was presented. Accept it only if you verified the key independently. Continue?\n\nDomain: news.test\nKey: " + fx.key,
      "The predecessor chain is incomplete or divergent. Promote this authenticated candidate while retaining the warning?",
    ]);
    const opens = apiCalls.filter((c) => c.route === "open" && c.request.url().startsWith(domain.server.origin));
    assert.deepEqual(JSON.parse(opens[opens.length - 1].request.postData()), {
      uri: "zul://news.test/gazette",
      accept_tofu: true,
      accept_key_change: false,
      accept_unverified_chain: true,
      update: false,
      accept_tofu_key: fx.key,
    });
    // The first open showed the accepted head (edition 1) with the chain
    // warning; the update check reaches edition 3 and says so.
    await p.locator('.sidebar [data-view="versions"]').click();
    await p.locator("#versions-note").filter({ hasText: "Accepted local head" }).waitFor();
    t.answers = [true, true, true];
    await p.click("#check-update");
    const outcome = await until("the update outcome", async () => {
      const shown = await p.locator("#message").textContent();
      return !shown.startsWith("Checking") && shown;
    }, 30000);
    t.answers = [];
    console.log("  update of the domain address: " + outcome);
    assert.equal(outcome, "A newer edition was found: version 3 is now open.");
    await p.close();
  });

  return { checkForUpdate, domainAddress };
};
