// The identities, versions, information and discovery views.
"use strict";

const assert = require("node:assert/strict");

const { until } = require("../lib/wait");
const { step } = require("../lib/session");

module.exports = (t) => {
  const { fx, page, calls, text, expectMessage, view, openAddress, waitForTitle } = t;

  const identities = step("identities: trust and creation", async () => {
    await view("identities");
    const row = page.locator("#identities-list li", { hasText: fx.key });
    await row.waitFor();
    assert.match(await row.textContent(), /Observed, not trusted/);
    await row.locator("button", { hasText: "Mark trusted" }).click();
    await until("trusted", async () => /Explicitly trusted/.test(await row.textContent()));
    await row.locator("button", { hasText: "Copy key" }).click();
    await expectMessage("Copied to the clipboard after your action.");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), fx.key);
    await page.click("#create-identity");
    await expectMessage("Identity created. Only the public key is displayed; private key backup remains a separate offline responsibility.");
    const created = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(created, /^ed25519:/);
    assert.notEqual(created, fx.key);
    await row.locator("button", { hasText: "Remove trust" }).click();
    await until("untrusted", async () => /Observed, not trusted/.test(await row.textContent()));
  });

  const signedEdition = step("versions, information and discovery of a signed edition", async () => {
    await openAddress("zul://sha256/" + fx.almanac1);
    await waitForTitle("Signed almanac");
    assert.equal(await text("#signature-chip"), "VERIFIED");
    assert.ok(await page.locator("#signature-chip.verified").isVisible());
    await view("versions");
    await until("the head note", async () => (await text("#versions-note")).startsWith("Accepted local head: version 2"));
    assert.equal(await text("#versions-note"), "Accepted local head: version 2 · chain continuous. This is not a claim about the globally newest edition.");
    const rows = await page.locator("#versions-rows tr").evaluateAll((trs) => trs.map((tr) => [tr.children[0].textContent, tr.children[1].textContent]));
    assert.deepEqual(rows, [["1", "Archived locally"], ["2", "Accepted head"]]);

    await view("information");
    const facts = await page.locator("#information-body tr").evaluateAll((trs) => Object.fromEntries(trs.map((tr) => [tr.children[0].textContent, tr.children[1].textContent])));
    assert.equal(facts["Title"], "Signed almanac");
    assert.equal(facts["Description"], "Not declared");
    assert.equal(facts["H_png"], fx.almanac1);
    assert.equal(facts["Public key"], fx.key);
    assert.equal(facts["Verification"], "Structure, integrity, and Ed25519 signature valid");
    assert.ok((await text("#raw-manifest")).includes('"name":"almanac"'));

    const opensBefore = calls("open");
    await view("discovery");
    await page.locator("#discovery-list li").nth(1).waitFor();
    const refs = await page.locator("#discovery-list li").allTextContents();
    assert.match(refs[0], /Valid ZUL reference · Available locally.*Open local/);
    assert.match(refs[1], /zul:\/\/peer\.example\/news.*Not in the local library.*Resolve explicitly/);
    assert.equal(calls("open"), opensBefore, "nothing is resolved before a click");
    await page.locator("#discovery-list button", { hasText: "Open local" }).click();
    await waitForTitle("Field notes");
  });

  return { identities, signedEdition };
};
