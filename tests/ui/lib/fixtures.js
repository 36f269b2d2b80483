// Fixtures: cartridges packed with zul itself, in the test's temporary
// directory.
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

const { zulBinary } = require("./paths");

function zul(args, cwd) {
  return execFileSync(zulBinary, args, { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

function hashOf(file, cwd) {
  return /H_png: ([0-9a-f]{64})/.exec(zul(["inspect", file], cwd))[1];
}

function writeManifestMember(dir, name, value) {
  const file = path.join(dir, "manifest.json");
  const manifest = JSON.parse(fs.readFileSync(file, "utf8"));
  manifest[name] = value;
  fs.writeFileSync(file, JSON.stringify(manifest));
}

function makeFixtures(dir) {
  const f = { dir };
  zul(["init", "--profile", "static", "--title", "Hostile <img src=x onerror=alert(9)>", "hostile"], dir);
  fs.copyFileSync(path.join(__dirname, "..", "hostile.html"), path.join(dir, "hostile/index.html"));
  zul(["pack", "--cover", "hostile/cover.png", "--out", "hostile.zul.png", "hostile"], dir);
  f.hostile = hashOf("hostile.zul.png", dir);

  zul(["init", "--title", "Field notes", "notes"], dir);
  fs.writeFileSync(
    path.join(dir, "notes/index.md"),
    "# Field notes\n\nSmall files. Independent worlds.\n\n" +
      "- [About these notes](about.md)\n" +
      "- [The hostile page](zul://sha256/" + f.hostile + ")\n" +
      "- [An external page](https://example.org/notes)\n" +
      "- [A plain web page](http://example.org/plain)\n",
  );
  fs.writeFileSync(path.join(dir, "notes/about.md"), "# About\n\nNotes kept offline.\n");
  // A page several screens long, to be read from the keyboard alone.
  const paragraphs = Array.from({ length: 80 }, (_, i) => "Paragraph " + (i + 1) + " of a long page.");
  fs.writeFileSync(path.join(dir, "notes/long.md"), "# A long page\n\n" + paragraphs.join("\n\n") + "\n\nThe end of the long page.\n");
  zul(["pack", "--cover", "notes/cover.png", "--out", "notes.zul.png", "notes"], dir);
  f.notes = hashOf("notes.zul.png", dir);

  const key = zul(["keygen", "--out", "key.json"], dir);
  f.key = /ed25519:[A-Za-z0-9]+/.exec(key)[0];
  zul(["init", "--title", "Signed almanac", "almanac"], dir);
  writeManifestMember(path.join(dir, "almanac"), "peers", ["zul://sha256/" + f.notes, "zul://peer.example/news"]);
  zul(["pack", "--cover", "almanac/cover.png", "--out", "almanac1.zul.png", "--key", "key.json", "almanac"], dir);
  f.almanac1 = hashOf("almanac1.zul.png", dir);
  writeManifestMember(path.join(dir, "almanac"), "version", 2);
  writeManifestMember(path.join(dir, "almanac"), "previous_release", "sha256:" + f.almanac1);
  zul(["pack", "--cover", "almanac/cover.png", "--out", "almanac2.zul.png", "--key", "key.json", "almanac"], dir);
  f.almanac2 = hashOf("almanac2.zul.png", dir);

  // A publication whose domain serves edition 3 while the library holds
  // edition 1 and edition 2 is nowhere: first use, then an unverified chain.
  zul(["init", "--title", "Gazette", "gazette"], dir);
  let previous = "";
  for (const version of [1, 2, 3]) {
    writeManifestMember(path.join(dir, "gazette"), "version", version);
    if (previous) writeManifestMember(path.join(dir, "gazette"), "previous_release", "sha256:" + previous);
    const out = "gazette" + version + ".zul.png";
    zul(["pack", "--cover", "gazette/cover.png", "--out", out, "--key", "key.json", "gazette"], dir);
    previous = hashOf(out, dir);
  }
  return f;
}

// count unsigned cartridges of distinct titles, imported into library.
function makeLargeLibrary(dir, library, count) {
  zul(["init", "--title", "Many", "many"], dir);
  const files = [];
  for (let i = 0; i < count; i++) {
    writeManifestMember(path.join(dir, "many"), "title", "Shelf item " + String(i).padStart(3, "0"));
    const out = "many" + i + ".zul.png";
    zul(["pack", "--cover", "many/cover.png", "--out", out, "many"], dir);
    files.push(out);
  }
  for (const f of files) zul(["--data-dir", library, "import", f], dir);
  return files;
}

module.exports = { zul, hashOf, makeFixtures, makeLargeLibrary };
