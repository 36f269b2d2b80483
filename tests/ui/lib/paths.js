// Where the programs under test and the screenshots are: the zul binary and
// the hosting fixture come from CTest's environment, else from build/.
"use strict";

const path = require("node:path");

const root = path.resolve(__dirname, "../../..");
const zulBinary = process.env.ZUL_BINARY || path.join(root, "build/zul");
const shotsDir = process.env.ZUL_SCREENSHOTS || path.join(path.dirname(zulBinary), "ui-screenshots");
const hostingFixture = process.env.ZUL_HOSTING_FIXTURE || path.join(path.dirname(zulBinary), "ui_hosting_fixture");

module.exports = { zulBinary, shotsDir, hostingFixture };
