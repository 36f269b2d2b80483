// axe-core, the accessibility checker, run inside the interface's page.
"use strict";

const fs = require("node:fs");

// The checker's source; null when axe-core is not installed.
const axeSource = (() => {
  try {
    return fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
  } catch (e) {
    return null;
  }
})();

// Runs axe-core on the interface (not on the publication's frame, whose
// page is the author's) and returns its violations.
async function axeViolations(p) {
  if (!(await p.evaluate(() => typeof window.axe === "object"))) await p.evaluate(axeSource);
  return p.evaluate(async () => {
    const result = await window.axe.run({ exclude: [["#content-frame"]] }, { iframes: false, resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")).slice(0, 3) }));
  });
}

module.exports = { axeSource, axeViolations };
