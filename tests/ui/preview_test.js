// The live preview in a real browser: `zul open DIRECTORY` in Debian's
// chromium, headless, driven by playwright-core. An edit saved on disk shows
// in the page without a reload and at the same reading position; a broken
// manifest shows pack's error until it is fixed; the directory and the
// library are byte for byte what they were, and a missing data directory is
// never created.
//
// Exits 0 when every step passed, 1 on a failure, and 77 (skipped) when
// chromium or playwright-core is missing. Leaves preview.png and
// preview-error.png in ui-screenshots/ beside the zul binary.
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const assert = require("node:assert/strict");

const { chromium, chromiumPath } = require("./lib/chromium").requireChromium("the preview test");
const { shotsDir, zulBinary } = require("./lib/paths");
const { startListening } = require("./lib/servers");
const wait = require("./lib/wait");

// A saved edit and its rebuild get a little longer than the default wait.
const until = (what, check, timeout = 15000) => wait.until(what, check, timeout);

function zul(args, cwd) {
  return execFileSync(zulBinary, args, { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// Every entry below dir: its type and, for a file, its bytes and mode.
function snapshot(dir) {
  if (!fs.existsSync(dir)) return null;
  const out = {};
  const walk = (rel) => {
    for (const name of fs.readdirSync(path.join(dir, rel)).sort()) {
      const r = path.join(rel, name);
      const st = fs.lstatSync(path.join(dir, r));
      if (st.isDirectory()) {
        out[r] = "dir " + st.mode;
        walk(r);
      } else {
        out[r] = st.mode + " " + fs.readFileSync(path.join(dir, r)).toString("base64");
      }
    }
  };
  walk("");
  return out;
}

function startPreview(dataDir, dir) {
  return startListening(["--data-dir", dataDir, "open", "--no-open", "--port", "0", dir], { stderr: "pipe" });
}

function stop(child) {
  return new Promise((resolve) => {
    child.removeAllListeners("exit");
    child.on("exit", (code, signal) => resolve(code === null ? signal : code));
    child.kill("SIGINT");
  });
}

// The text of the page in the reader frame.
async function frameText(p) {
  const frame = await (await p.$("#content-frame")).contentFrame();
  return frame ? frame.evaluate(() => document.body.innerText) : "";
}

async function frameScroll(p) {
  const frame = await (await p.$("#content-frame")).contentFrame();
  return frame.evaluate(() => window.scrollY);
}

function makeSite(tmp) {
  zul(["init", "--title", "Draft notes", "site"], tmp);
  const site = path.join(tmp, "site");
  fs.writeFileSync(
    path.join(site, "index.md"),
    "# Draft notes\n\nWritten as we go.\n\n- [A long chapter](long.md)\n- [An external page](https://example.org/notes)\n",
  );
  const paragraphs = Array.from({ length: 120 }, (_, i) => "Paragraph " + (i + 1) + " of the chapter.");
  fs.writeFileSync(path.join(site, "long.md"), "# A long chapter\n\n" + paragraphs.join("\n\n") + "\n");
  return site;
}

// A library that exists, set to open external links on selection.
function makeLibrary(tmp) {
  const library = path.join(tmp, "library");
  zul(["--data-dir", library, "library"], tmp);
  const file = path.join(library, "config.json");
  const config = JSON.parse(fs.readFileSync(file, "utf8"));
  config.external_links = "allow";
  fs.writeFileSync(file, JSON.stringify(config, null, 2));
  return library;
}

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "zul-preview-"));
  const site = makeSite(tmp);
  const library = makeLibrary(tmp);
  const siteBefore = snapshot(site);
  const libraryBefore = snapshot(library);
  fs.mkdirSync(shotsDir, { recursive: true });

  const server = await startPreview(library, site);
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  // Nothing may leave the loopback origin: the external page is answered here.
  const external = [];
  await context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => {
    external.push(route.request().url());
    return route.fulfill({ status: 200, contentType: "text/plain", body: "external" });
  });
  const page = await context.newPage();
  const steps = [];
  const step = (name, fn) => steps.push({ name, fn });

  step("the directory opens as a marked preview", async () => {
    await page.goto(server.url);
    await until("the first page", async () => (await frameText(page)).includes("Written as we go."));
    assert.equal(await page.textContent("#signature-chip"), "PREVIEW");
    assert.match(await page.textContent("#preview-banner"), /Preview of .*site — built in memory .*not stored in the library and not signed/);
    assert.equal(await page.isDisabled("#favorite-button"), true);
    assert.equal(await page.getAttribute("#export-link", "aria-disabled"), "true");
    assert.equal(await page.isDisabled('[data-view="versions"]'), true);
    assert.equal(await page.isDisabled('[data-view="library"]'), true);
    // The page keeps the interface's content policy: no inline script.
    assert.equal(await page.locator("script:not([src])").count(), 0);
  });

  step("external links follow the configuration's setting", async () => {
    const popup = page.waitForEvent("popup");
    await page.click("#links-list button.external");
    await (await popup).close();
    assert.deepEqual(external, ["https://example.org/notes"]);
  });

  step("an edit saved on disk shows without a reload, where the reader was", async () => {
    await page.evaluate(() => (window.notReloaded = true));
    await page.click("#links-list button:has-text('A long chapter')");
    await until("the long chapter", async () => (await frameText(page)).includes("Paragraph 120"));
    const frame = await (await page.$("#content-frame")).contentFrame();
    await frame.evaluate(() => window.scrollTo(0, 1500));
    const chapter = fs.readFileSync(path.join(site, "long.md"), "utf8");
    fs.writeFileSync(path.join(site, "long.md"), chapter.replace("Paragraph 60 of", "Paragraph 60, now edited, of"));
    await until("the edit", async () => (await frameText(page)).includes("now edited"));
    await until("the reading position", async () => Math.abs((await frameScroll(page)) - 1500) < 2);
    assert.equal(await page.evaluate(() => window.notReloaded), true, "the interface page was not reloaded");
    // The new build went into the page the server gave, under its content
    // policy: an image from the network is never asked for.
    await page.evaluate(() => {
      const doc = document.getElementById("content-frame").contentDocument;
      const img = doc.createElement("img");
      img.src = "https://example.org/past-the-policy.png";
      doc.body.append(img);
    });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.ok(!external.some((u) => u.includes("past-the-policy")), "the page's content policy still holds");
    await page.screenshot({ path: path.join(shotsDir, "preview.png") });
  });

  step("a broken manifest shows pack's error, and the fix shows the page again", async () => {
    const manifest = fs.readFileSync(path.join(site, "manifest.json"));
    fs.writeFileSync(path.join(site, "manifest.json"), '{"format": 1, "name": ');
    await until("the error", async () => await page.isVisible("#preview-error"));
    const shown = await page.textContent("#preview-error");
    const packed = (() => {
      try {
        zul(["pack", "--cover", path.join(site, "cover.png"), "--out", path.join(tmp, "never.zul.png"), site], tmp);
        return "";
      } catch (e) {
        return e.stderr.replace(/^zul: /, "").trim();
      }
    })();
    assert.ok(packed.startsWith("manifest: INVALID_MANIFEST"), packed);
    assert.ok(shown.includes(packed), shown);
    assert.ok(shown.includes("does not build: manifest.json (INVALID_MANIFEST)"), shown);
    await page.screenshot({ path: path.join(shotsDir, "preview-error.png") });
    fs.writeFileSync(path.join(site, "manifest.json"), manifest);
    await until("the recovery", async () => !(await page.isVisible("#preview-error")));
    assert.ok((await frameText(page)).includes("now edited"));
    assert.equal(await page.evaluate(() => window.notReloaded), true);
  });

  let failures = 0;
  for (const s of steps) {
    try {
      await s.fn();
      console.log("ok   " + s.name);
    } catch (e) {
      failures++;
      console.log("FAIL " + s.name + "\n" + (e && e.stack ? e.stack : e));
      await page.screenshot({ path: path.join(shotsDir, "failure-preview-" + steps.indexOf(s) + ".png") }).catch(() => {});
    }
  }
  await browser.close();
  const exit = await stop(server.child);
  if (exit !== 0) {
    failures++;
    console.log("FAIL zul ended with " + exit + " after Ctrl+C: " + server.log());
  }

  // Restored by hand, the directory is what it was: the preview wrote
  // nothing into it, and nothing into the library.
  const chapter = fs.readFileSync(path.join(site, "long.md"), "utf8");
  fs.writeFileSync(path.join(site, "long.md"), chapter.replace("Paragraph 60, now edited, of", "Paragraph 60 of"));
  const checks = [
    ["the directory is unchanged", () => assert.deepEqual(snapshot(site), siteBefore)],
    ["the library is unchanged", () => assert.deepEqual(snapshot(library), libraryBefore)],
  ];
  // Without a data directory, none is made.
  const missing = path.join(tmp, "no-library");
  const second = await startPreview(missing, site);
  checks.push(["a missing data directory is not created", () => assert.equal(fs.existsSync(missing), false)]);
  checks.push(["the second preview stops cleanly", async () => assert.equal(await stop(second.child), 0)]);
  for (const [name, check] of checks) {
    try {
      await check();
      console.log("ok   " + name);
    } catch (e) {
      failures++;
      console.log("FAIL " + name + "\n" + (e && e.stack ? e.stack : e));
    }
  }
  fs.rmSync(tmp, { recursive: true, force: true });
  console.log(failures === 0 ? "all preview steps passed" : failures + " preview step(s) failed");
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
