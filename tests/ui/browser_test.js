// The web interface in a real browser: Debian's chromium, headless, driven
// by playwright-core against `zul browse` on a fresh data directory.
//
// Exits 0 when every step passed, 1 on a failure, and 77 (skipped) when
// chromium or playwright-core is missing. Screenshots of every main view,
// light and dark, are written to ui-screenshots/ beside the zul binary.
//
// The steps live in steps/, one file per area, and share one browser
// session (lib/session.js). They run in the order below, each on the state
// the ones before it left: the library they filled, the page they opened.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const { chromium, chromiumPath, skip } = require("./lib/chromium").requireChromium("the browser tests");
if (!require("./lib/axe").axeSource) skip("axe-core (run `npm ci` in tests/ui; scripts/install-deps does)");

const { makeFixtures } = require("./lib/fixtures");
const { shotsDir } = require("./lib/paths");
const { startDomain, startZul, stopZul } = require("./lib/servers");
const { openSession } = require("./lib/session");

// The story of one session, step by step. Each file of steps/ is handed the
// session once and returns its steps by name.
function stepsInOrder(t) {
  const a = {};
  for (const file of fs.readdirSync(path.join(__dirname, "steps")).filter((f) => f.endsWith(".js"))) {
    a[path.basename(file, ".js")] = require("./steps/" + file)(t);
  }
  return [
    a.library.startUp,
    a.import.limits,
    a.import.plainPng,
    a.import.fileChooser,
    a.import.dropZone,
    a.reader.opensByAddress,
    a.reader.linksBackForward,
    a.reader.externalLinks,
    a.opening.confirmations,
    a.opening.errorTexts,
    a.opening.failedOpen,
    a.opening.inProgress,
    a.update.checkForUpdate,
    a.keyboard.frameTabStop,
    a.update.domainAddress,
    a.entry.launcher,
    a.offline.offlineSwitch,
    a["favorites-history"].favorites,
    a["favorites-history"].history,
    a.views.identities,
    a.views.signedEdition,
    a.security.hostile,
    a.entry.openParameter,
    a.keyboard.everyView,
    a.layout.layouts,
    a.accessibility.survey,
    a.layout.narrowScreens,
    a.library.searchSortExportRemove,
    a.library.largeLibrary,
  ];
}

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "zul-ui-"));
  const fx = makeFixtures(tmp);
  const server = await startZul(path.join(tmp, "library"));
  const domain = await startDomain(tmp);
  fs.mkdirSync(shotsDir, { recursive: true });
  for (const old of fs.readdirSync(shotsDir)) if (old.startsWith("failure-")) fs.rmSync(path.join(shotsDir, old));

  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
  const t = await openSession(browser, { tmp, fx, server, domain, shotsDir });
  const steps = stepsInOrder(t);

  let failures = 0;
  for (const s of steps) {
    try {
      await s.fn();
      console.log("ok   " + s.name);
    } catch (e) {
      failures++;
      console.log("FAIL " + s.name + "\n" + (e && e.stack ? e.stack : e));
      await t.page.screenshot({ path: path.join(shotsDir, "failure-" + steps.indexOf(s) + ".png") }).catch(() => {});
    }
  }
  await browser.close();
  if (domain) {
    const exitDomain = await stopZul(domain.server.child);
    domain.hosting.stdin.end();
    if (exitDomain !== 0) {
      failures++;
      console.log("FAIL the second zul ended with " + exitDomain + " after Ctrl+C");
    }
  }
  const exit = await stopZul(server.child);
  if (exit !== 0) {
    failures++;
    console.log("FAIL zul ended with " + exit + " after Ctrl+C");
  }
  fs.rmSync(tmp, { recursive: true, force: true });
  console.log(failures === 0 ? "all browser steps passed" : failures + " browser step(s) failed");
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
