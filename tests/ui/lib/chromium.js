// The browser the tests drive: Debian's chromium (or CHROMIUM) through
// playwright-core. A test without them exits 77, which CTest reports as
// skipped.
"use strict";

const fs = require("node:fs");

const SKIP = 77;

// chromium and its binary for the test named by who ("the browser tests"),
// and skip(reason) for what else that test needs.
function requireChromium(who) {
  const skip = (reason) => {
    console.log("SKIPPED: " + who + " need" + (who.endsWith("s") ? "" : "s") + " " + reason);
    process.exit(SKIP);
  };
  const candidates = process.env.CHROMIUM ? [process.env.CHROMIUM] : ["/usr/bin/chromium", "/usr/bin/chromium-browser"];
  const chromiumPath = candidates.find((p) => fs.existsSync(p));
  if (!chromiumPath) skip("Debian's chromium (scripts/install-deps installs it)");
  let chromium;
  try {
    ({ chromium } = require("playwright-core"));
  } catch (e) {
    skip("playwright-core (run `npm ci` in tests/ui; scripts/install-deps does)");
  }
  return { chromium, chromiumPath, skip };
}

module.exports = { requireChromium };
