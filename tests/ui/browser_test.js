// The web interface in a real browser: Debian's chromium, headless, driven
// by playwright-core against `zul browse` on a fresh data directory.
//
// Exits 0 when every step passed, 1 on a failure, and 77 (skipped) when
// chromium or playwright-core is missing. Screenshots of every main view,
// light and dark, are written to ui-screenshots/ beside the zul binary.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const assert = require("node:assert/strict");

const SKIP = 77;
const root = path.resolve(__dirname, "../..");
const zulBinary = process.env.ZUL_BINARY || path.join(root, "build/zul");
const shotsDir = process.env.ZUL_SCREENSHOTS || path.join(path.dirname(zulBinary), "ui-screenshots");

function skip(reason) {
  console.log("SKIPPED: the browser tests need " + reason);
  process.exit(SKIP);
}

// CHROMIUM names another browser binary.
const chromiumPath = (process.env.CHROMIUM ? [process.env.CHROMIUM] : ["/usr/bin/chromium", "/usr/bin/chromium-browser"]).find(
  (p) => fs.existsSync(p),
);
if (!chromiumPath) skip("Debian's chromium (scripts/install-deps installs it)");
let chromium;
try {
  ({ chromium } = require("playwright-core"));
} catch (e) {
  skip("playwright-core (run `npm ci` in tests/ui; scripts/install-deps does)");
}

// ---- fixtures: cartridges packed with zul itself ----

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
  fs.copyFileSync(path.join(__dirname, "hostile.html"), path.join(dir, "hostile/index.html"));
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

// Runs axe-core on the interface (not on the publication's frame, whose
// page is the author's) and returns its violations.
const axeSource = (() => {
  try {
    return fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
  } catch (e) {
    return null;
  }
})();
if (!axeSource) skip("axe-core (run `npm ci` in tests/ui; scripts/install-deps does)");

async function axeViolations(p) {
  if (!(await p.evaluate(() => typeof window.axe === "object"))) await p.evaluate(axeSource);
  return p.evaluate(async () => {
    const result = await window.axe.run({ exclude: [["#content-frame"]] }, { iframes: false, resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")).slice(0, 3) }));
  });
}

// ---- the zul process ----

function startZul(dataDir) {
  const child = spawn(zulBinary, ["--data-dir", dataDir, "browse", "--no-open", "--port", "0"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("zul printed no address: " + out)), 20000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /Listening on: (\S+)/.exec(out);
      if (m && out.includes("Press Ctrl+C to stop.")) {
        clearTimeout(timer);
        resolve({ child, url: m[1], origin: new URL(m[1]).origin });
      }
    });
    child.on("exit", (code) => reject(new Error("zul exited with " + code + ": " + out)));
  });
}

const hostingFixture = process.env.ZUL_HOSTING_FIXTURE || path.join(path.dirname(zulBinary), "ui_hosting_fixture");

// nginx serving news.test with the gazette's third edition, and a second
// zul on its own library that knows the first edition and is configured
// to reach news.test there. null (with the reason printed) without nginx.
async function startDomain(tmp) {
  if (!fs.existsSync(hostingFixture)) {
    console.log("  no hosting fixture at " + hostingFixture);
    return null;
  }
  const child = spawn(hostingFixture, [path.join(tmp, "hosting"), "news.test"], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("ready\n")) resolve(out);
    });
    child.on("exit", (code) => (code === 77 ? resolve(out) : reject(new Error("hosting fixture: " + code + " " + out))));
  });
  const field = (name) => (new RegExp("^" + name + " (.*)$", "m").exec(lines) || [])[1];
  if (!field("address")) {
    console.log("  nginx unavailable: " + lines.trim());
    return null;
  }
  zul(["publish", "--domain", "news.test", "--key", "key.json", "--out", "published", "gazette3.zul.png"], tmp);
  fs.cpSync(path.join(tmp, "published"), field("root news.test"), { recursive: true });
  const library = path.join(tmp, "domain-library");
  zul(["--data-dir", library, "config", "add-local-origin", "https://news.test", field("address")], tmp);
  zul(["--data-dir", library, "config", "set-ca", field("ca")], tmp);
  zul(["--data-dir", library, "import", "gazette1.zul.png"], tmp);
  const server = await startZul(library);
  return { hosting: child, server };
}

// zul browse as a desktop user starts it: the system browser is launched,
// here a stand-in xdg-open that writes down the path it was given.
async function startZulWithLauncher(tmp) {
  const bin = path.join(tmp, "launcher-bin");
  const record = path.join(tmp, "launched-path");
  fs.mkdirSync(bin, { recursive: true });
  fs.mkdirSync(path.join(tmp, "run"), { recursive: true });
  fs.writeFileSync(path.join(bin, "xdg-open"), '#!/bin/sh\nprintf %s "$1" > ' + record + ".tmp && mv " + record + ".tmp " + record + "\n", { mode: 0o700 });
  const child = spawn(zulBinary, ["--data-dir", path.join(tmp, "launcher-library"), "browse", "--port", "0"], {
    stdio: ["ignore", "pipe", "inherit"],
    env: Object.assign({}, process.env, { PATH: bin + ":" + process.env.PATH, XDG_RUNTIME_DIR: path.join(tmp, "run") }),
  });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /Listening on: (\S+)/.exec(out);
      if (m && out.includes("Press Ctrl+C to stop.")) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error("zul exited with " + code + ": " + out)));
  });
  const page = await until("the launcher", async () => fs.existsSync(record) && fs.readFileSync(record, "utf8"));
  return { child, url, page };
}

function stopZul(child) {
  return new Promise((resolve) => {
    child.removeAllListeners("exit");
    child.on("exit", (code, signal) => resolve(code === null ? signal : code));
    child.kill("SIGINT");
  });
}

// ---- helpers ----

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, check, timeout = 10000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(50);
  }
  throw new Error("timed out waiting for " + what + " (last: " + last + ")");
}

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "zul-ui-"));
  const fx = makeFixtures(tmp);
  const server = await startZul(path.join(tmp, "library"));
  const { origin } = server;
  const domain = await startDomain(tmp);
  fs.mkdirSync(shotsDir, { recursive: true });
  for (const old of fs.readdirSync(shotsDir)) if (old.startsWith("failure-")) fs.rmSync(path.join(shotsDir, old));

  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });

  // Every request any page makes is watched; nothing may leave the loopback
  // origin. The few deliberate external opens are checked and forgotten.
  const offOrigin = [];
  const origins = [origin].concat(domain ? [domain.server.origin] : []);
  const isLocal = (u) =>
    origins.some((o) => u.startsWith(o + "/")) || u.startsWith("data:") || u === "about:blank" || u.startsWith("file://" + tmp + "/");
  await context.route("**/*", (route) => {
    const request = route.request();
    if (isLocal(request.url())) return route.continue();
    offOrigin.push({ url: request.url(), referer: request.headers()["referer"] });
    return route.abort();
  });

  const page = await context.newPage();
  // Dialogs are answered from a queue; one nobody expected is a failure.
  const dialogs = [];
  const unexpectedDialogs = [];
  let answers = [];
  const watchDialogs = (p) =>
    p.on("dialog", async (d) => {
      dialogs.push(d.message());
      if (answers.length === 0) {
        unexpectedDialogs.push(d.message());
        return d.dismiss();
      }
      return answers.shift() ? d.accept() : d.dismiss();
    });
  watchDialogs(page);
  const apiCalls = [];
  context.on("request", (r) => {
    const u = r.url();
    const from = origins.find((o) => u.startsWith(o + "/api/"));
    if (from) apiCalls.push({ route: u.slice(from.length + 5), request: r });
  });
  const calls = (route) => apiCalls.filter((c) => c.route === route || c.route.startsWith(route + "?")).length;

  const text = (selector) => page.locator(selector).first().textContent();
  const message = () => text("#message");
  const expectMessage = (expected) => until("message " + JSON.stringify(expected), async () => (await message()) === expected);
  const view = (name) => page.locator('.sidebar [data-view="' + name + '"]').click();
  const heading = () => text("#reader-heading");
  const frameText = (selector) => page.frameLocator("#content-frame").locator(selector).first().textContent();
  const openAddress = async (address) => {
    await page.fill("#address", address);
    await page.press("#address", "Enter");
  };
  // The open must also be over: an earlier page may carry the same title.
  const waitForTitle = (title) =>
    until(
      "reader title " + title,
      async () =>
        (await heading()) === title &&
        (await page.locator("#view-reader").isVisible()) &&
        (await page.getAttribute("#open-button", "aria-disabled")) !== "true",
    );
  const linkButton = (label) => page.locator("#links-list button", { hasText: label });
  const setting = async (changes) => {
    await view("settings");
    if (changes.theme) await page.selectOption("#setting-theme", changes.theme);
    if (changes.external) await page.selectOption("#setting-external", changes.external);
    if (changes.offline !== undefined) await page.setChecked("#setting-offline", changes.offline);
    await page.click('#settings-form button[type="submit"]');
    await expectMessage("Preferences saved locally.");
  };

  const steps = [];
  const step = (name, fn) => steps.push({ name, fn });

  step("start-up shows the empty library and the configuration", async () => {
    await page.goto(server.url);
    await page.locator("#library-empty").waitFor();
    assert.equal(await text("#library-empty"), "No cartridges match this view. Import a PNG cartridge to begin.");
    assert.equal(await text("#network-chip"), "Network: Online");
    assert.equal(await text("#status-text"), "Local-first resolution");
    assert.equal(await text(".statusbar .version"), "ZUL 0.0.5-alpha");
    assert.equal(await text("#object-detail"), "Local library");
    assert.equal(await text("#signature-chip"), "No cartridge");
    assert.equal(await page.title(), "Zulane Browser");
    assert.equal(await page.locator("#message").isHidden(), true);
  });

  step("import limits refuse nine files and a file over 2 MiB before sending", async () => {
    await view("import");
    const nine = Array.from({ length: 9 }, (_, i) => ({ name: "c" + i + ".zul.png", mimeType: "image/png", buffer: Buffer.from("x") }));
    await page.setInputFiles("#import-files", nine);
    await expectMessage("Select at most 8 files per import.");
    assert.ok(await page.locator("#message.error").isVisible());
    await page.setInputFiles("#import-files", [
      { name: "small.zul.png", mimeType: "image/png", buffer: Buffer.from("x") },
      { name: "big.zul.png", mimeType: "image/png", buffer: Buffer.alloc(2 * 1024 * 1024 + 1) },
    ]);
    await expectMessage("big.zul.png exceeds the 2 MiB cartridge limit.");
    await sleep(200);
    assert.equal(calls("import"), 0, "nothing was sent");
  });

  step("a plain PNG alone: no success look, the row says what is accepted, one picker", async () => {
    await view("import");
    const pickers = await page.locator("#view-import input[type=file], #view-import .file-label").evaluateAll((nodes) =>
      nodes.filter((n) => {
        const r = n.getBoundingClientRect();
        return r.width > 2 && r.height > 2 && getComputedStyle(n).opacity !== "0";
      }).map((n) => n.textContent.trim()),
    );
    assert.deepEqual(pickers, ["Choose cartridge files"]);
    await page.setInputFiles("#import-files", [{ name: "holiday.png", mimeType: "image/png", buffer: fs.readFileSync(path.join(tmp, "notes/cover.png")) }]);
    await expectMessage("Import validation complete.");
    assert.ok(await page.locator("#message.info").isVisible(), "nothing imported: the closing text is neutral");
    assert.equal(await page.locator("#message.success, #message.error").count(), 0);
    const row = page.locator("#import-results li");
    assert.equal(await row.count(), 1);
    assert.ok(await row.evaluate((li) => li.classList.contains("failed")));
    assert.equal(await row.locator(".row-error").textContent(), "cartridge rejected");
    assert.match(await row.textContent(), /Zulane cartridge: a PNG of at most 2 MiB/);
    // The picker is reached from the keyboard and shows its focus.
    await page.focus("#import-files");
    assert.notEqual(await page.locator(".file-label").evaluate((l) => getComputedStyle(l).outlineStyle), "none");
  });

  step("import by the file chooser validates each file", async () => {
    const importsBefore = calls("import");
    await page.setInputFiles(
      "#import-files",
      ["notes.zul.png", "hostile.zul.png", "almanac1.zul.png", "almanac2.zul.png", "notes/cover.png"].map((n) => ({
        name: n === "notes/cover.png" ? "damaged.zul.png" : n,
        mimeType: "image/png",
        buffer: fs.readFileSync(path.join(tmp, n)),
      })),
    );
    await expectMessage("Import validation complete.");
    assert.ok(await page.locator("#message.success").isVisible(), "something was imported: a success");
    assert.equal(calls("import"), importsBefore + 1);
    const upload = apiCalls.filter((c) => c.route === "import").pop().request;
    assert.match(upload.headers()["content-type"], /^multipart\/form-data; boundary=/);
    assert.match(upload.postDataBuffer().toString("latin1"), /name="files"; filename="notes\.zul\.png"/);
    const rows = await page.locator("#import-results li").allTextContents();
    assert.equal(rows.length, 5);
    assert.match(rows[0], new RegExp("Field notes.*" + fx.notes));
    assert.match(rows[4], /damaged\.zul\.png.*cartridge rejected/);
    await view("library");
    assert.equal(await page.locator("#library-rows tr").count(), 4);
  });

  step("import by the drop zone", async () => {
    await view("import");
    const bytes = fs.readFileSync(path.join(tmp, "notes.zul.png")).toString("base64");
    const transfer = await page.evaluateHandle((b64) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const t = new DataTransfer();
      t.items.add(new File([data], "again.zul.png", { type: "image/png" }));
      return t;
    }, bytes);
    await page.dispatchEvent("#drop-zone", "drop", { dataTransfer: transfer });
    await expectMessage("Import validation complete.");
    assert.match(await text("#import-results li"), /Field notes.*IDEMPOTENT/);
  });

  step("opening by address shows the reader with an empty sandbox", async () => {
    await openAddress("  zul://sha256/" + fx.notes + "  ");
    await waitForTitle("Field notes");
    assert.equal(await page.inputValue("#address"), "zul://sha256/" + fx.notes);
    assert.equal(await text("#pub-kind"), "TEXT / PAGE");
    assert.equal(await text("#pub-meta"), "UNSIGNED · Version 1 · Unsigned local cartridge");
    assert.equal(await text("#signature-chip"), "UNSIGNED");
    assert.ok(await page.locator("#signature-chip.warning").isVisible());
    assert.match(await text("#object-detail"), /^\d+(\.\d)? (B|KiB) · Local copy$/);
    assert.equal(await page.getAttribute("#content-frame", "sandbox"), "");
    assert.ok((await page.getAttribute("#content-frame", "src")).startsWith(origin + "/content?ticket="));
    assert.ok(await page.locator("#welcome").isHidden());
    await until("frame content", async () => (await frameText("h1")) === "Field notes");
    const links = await page.locator("#links-list li").allTextContents();
    assert.deepEqual(links, [
      "[1] About these notes",
      "[2] The hostile page",
      "[3] An external page",
      "[4] A plain web page (unavailable)",
    ]);
    assert.equal(await page.locator("#links-list li:nth-child(4) button").count(), 0, "an unavailable link is inert text");
  });

  step("link buttons, back and forward", async () => {
    await linkButton("[1] About these notes").click();
    await until("the internal page", async () => (await page.inputValue("#address")) === "zul://sha256/" + fx.notes + "/about.md");
    await until("its content", async () => (await frameText("h1")) === "About");
    await page.click("#back-button");
    await until("back", async () => (await page.inputValue("#address")) === "zul://sha256/" + fx.notes);
    await linkButton("[2] The hostile page").click();
    await waitForTitle("Hostile <img src=x onerror=alert(9)>");
    await page.click("#back-button");
    await waitForTitle("Field notes");
    await page.click("#forward-button");
    await waitForTitle("Hostile <img src=x onerror=alert(9)>");
    await page.click("#back-button");
    await waitForTitle("Field notes");
  });

  step("external links follow the configured policy", async () => {
    const pagesBefore = context.pages().length;
    answers = [false];
    await linkButton("[3] An external page").click();
    await until("the question", async () => dialogs.includes("Open the external HTTPS page in your conventional browser?\n\nhttps://example.org/notes"));
    await sleep(300);
    assert.equal(context.pages().length, pagesBefore, "declined: nothing opens");

    await setting({ external: "block" });
    await view("reader");
    const asked = dialogs.length;
    await linkButton("[3] An external page").click();
    await sleep(300);
    assert.equal(dialogs.length, asked, "blocked: no question");
    assert.equal(context.pages().length, pagesBefore, "blocked: nothing opens");

    await setting({ external: "allow" });
    await view("reader");
    const [popup] = await Promise.all([context.waitForEvent("page"), linkButton("[3] An external page").click()]);
    assert.equal(await popup.evaluate(() => window.opener), null, "no opener");
    await until("the external request", async () => offOrigin.some((r) => r.url === "https://example.org/notes"));
    const external = offOrigin.filter((r) => r.url === "https://example.org/notes");
    assert.ok(external.every((r) => r.referer === undefined), "no referrer");
    await popup.close();
    offOrigin.splice(0, offOrigin.length, ...offOrigin.filter((r) => r.url !== "https://example.org/notes"));
    assert.equal(dialogs.length, asked);
    await setting({ external: "confirm" });
  });

  step("first-use and chain confirmations accumulate flags", async () => {
    const bodies = [];
    const refusals = ["TOFU_REQUIRED", "UNVERIFIED_CHAIN"];
    await page.route("**/api/open", (route) => {
      const body = JSON.parse(route.request().postData());
      bodies.push(body);
      const code = refusals.shift();
      if (code) {
        return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ error: { code, message: "publication could not be opened" } }) });
      }
      return route.continue({ postData: JSON.stringify(Object.assign(body, { uri: "zul://sha256/" + fx.almanac2 })) });
    });
    answers = [true, true];
    const asked = dialogs.length;
    await openAddress("zul://news.example/front");
    await waitForTitle("Signed almanac");
    assert.deepEqual(dialogs.slice(asked), [
      "A new domain/key association was presented. Accept it only if you verified the key independently. Continue?",
      "The predecessor chain is incomplete or divergent. Promote this authenticated candidate while retaining the warning?",
    ]);
    const flags = (b) => [b.accept_tofu, b.accept_key_change, b.accept_unverified_chain, b.update];
    assert.deepEqual(bodies.map(flags), [
      [false, false, false, false],
      [true, false, false, false],
      [true, false, true, false],
    ]);
    assert.ok(bodies.every((b) => b.uri === "zul://news.example/front" || b.uri === "zul://sha256/" + fx.almanac2));

    // A declined question shows the error and asks nothing more.
    refusals.push("DOMAIN_KEY_CHANGED");
    answers = [false];
    await openAddress("zul://news.example/front");
    await expectMessage("The domain presented an unexpected key. Review it before accepting any change. (DOMAIN_KEY_CHANGED)");
    assert.equal(dialogs[dialogs.length - 1], "The domain key changed. Accept the replacement key only after independent verification. Continue?");
    assert.equal(bodies.length, 4);
    await page.unroute("**/api/open");
  });

  step("error texts: a non-JSON answer and a code without a user text", async () => {
    await page.route("**/api/open", (route) => route.fulfill({ status: 502, contentType: "text/html", body: "<h1>Bad gateway</h1>" }));
    await openAddress("zul://sha256/" + fx.notes);
    await expectMessage("Local service returned an invalid response. (INVALID_RESPONSE)");
    assert.ok(await page.locator("#message.error").isVisible());
    await page.unroute("**/api/open");
    await page.route("**/api/open", (route) =>
      route.fulfill({ status: 400, contentType: "application/json", body: '{"error":{"code":"NETWORK_ERROR","message":"publication could not be opened"}}' }),
    );
    await openAddress("zul://sha256/" + fx.notes);
    await expectMessage("publication could not be opened (NETWORK_ERROR)");
    await page.unroute("**/api/open");
    await openAddress("zul://bad address");
    await expectMessage("This is not a valid canonical ZUL address. (INVALID_URI)");
  });

  step("a failed open clears the reader and its trust badge", async () => {
    await openAddress("zul://sha256/" + fx.almanac2);
    await waitForTitle("Signed almanac");
    assert.ok(await page.locator("#signature-chip.verified").isVisible());
    const missing = "zul://sha256/" + "0".repeat(64);
    await openAddress(missing);
    await page.locator("#message.error").waitFor();
    assert.equal(await page.inputValue("#address"), missing);
    assert.equal(await text("#signature-chip"), "No cartridge");
    assert.equal(await page.locator("#signature-chip.verified, #signature-chip.warning").count(), 0);
    assert.equal(await heading(), "Reader");
    assert.equal(await text("#pub-meta"), "");
    assert.ok(await page.locator("#reader-body").isHidden());
    assert.ok(await page.locator("#pub-actions").isHidden());
    assert.equal(await text("#object-detail"), "Local library");
    // A failed link from a page clears it too, and shows the link's address.
    await openAddress("zul://sha256/" + fx.notes);
    await waitForTitle("Field notes");
    await page.route("**/api/open", (route) =>
      route.fulfill({ status: 400, contentType: "application/json", body: '{"error":{"code":"NOT_FOUND","message":"publication could not be opened"}}' }),
    );
    await linkButton("[2] The hostile page").click();
    await expectMessage("The publication or object was not found. (NOT_FOUND)");
    await page.unroute("**/api/open");
    assert.equal(await page.inputValue("#address"), "zul://sha256/" + fx.hostile);
    assert.ok(await page.locator("#reader-body").isHidden());
  });

  step("an open in progress shows where the user looks and refuses a second submit", async () => {
    let release;
    const held = new Promise((r) => (release = r));
    let seen = 0;
    await page.route("**/api/open", async (route) => {
      seen++;
      await held;
      return route.continue();
    });
    const address = "zul://sha256/" + fx.almanac1;
    try {
      await openAddress(address);
      await until("the open to be under way", async () => seen === 1);
      assert.equal(await text("#open-button"), "Opening…");
      assert.equal(await page.getAttribute("#open-button", "aria-disabled"), "true");
      assert.ok(await page.locator("#open-progress").isVisible());
      assert.equal(await message(), "Opening " + address + "…");
      const bar = await page.locator("#open-progress").boundingBox();
      assert.ok(bar.y < 200, "the progress runs along the address zone, in view");
      // aria-disabled keeps the buttons focusable; clicking them does nothing.
      await page.press("#address", "Enter");
      await page.click("#open-button", { force: true });
      await page.click("#reload-button", { force: true });
      await sleep(300);
      assert.equal(seen, 1, "no second open while one runs");
    } finally {
      release();
    }
    await waitForTitle("Signed almanac");
    await page.unroute("**/api/open");
    assert.equal(await text("#open-button"), "Open");
    assert.ok(await page.locator("#open-progress").isHidden());
    assert.ok(await page.locator("#message").isHidden());
  });

  step("check for update says what it found", async () => {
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

  step("the page frame is a tab stop and scrolls from the keyboard", async () => {
    await openAddress("zul://sha256/" + fx.notes + "/long.md");
    await waitForTitle("Field notes");
    await until("the long page", async () => (await frameText("h1")) === "A long page");
    const frame = page.frames().find((f) => f.url().includes("/content?ticket="));
    const scrollY = () => frame.evaluate(() => window.scrollY);
    await page.focus("#address");
    let reached = false;
    for (let i = 0; i < 20 && !reached; i++) {
      await page.keyboard.press("Tab");
      reached = await page.evaluate(() => document.activeElement && document.activeElement.id === "content-frame");
    }
    assert.ok(reached, "Tab reaches the frame within 20 stops of the address");
    await until("the frame's focus outline", async () =>
      (await page.locator("#frame-box").evaluate((b) => getComputedStyle(b).outlineStyle)) !== "none",
    );
    assert.equal(await scrollY(), 0);
    await page.keyboard.press("PageDown");
    await until("PageDown scrolls", async () => (await scrollY()) > 100);
    const afterPage = await scrollY();
    await page.keyboard.press("ArrowDown");
    await until("ArrowDown scrolls", async () => (await scrollY()) > afterPage);
    await page.keyboard.press("Space");
    await until("Space scrolls", async () => (await scrollY()) > afterPage + 100);
    await page.keyboard.press("End");
    await until("End reaches the end", async () =>
      frame.evaluate(() => Math.abs(window.scrollY + window.innerHeight - document.documentElement.scrollHeight) < 2),
    );
    // The smooth scroll of End may still be settling when Home arrives;
    // Home is pressed again until the page is back at its top.
    await until("Home returns", async () => {
      if ((await scrollY()) === 0) return true;
      await page.keyboard.press("Home");
      await sleep(250);
      return (await scrollY()) === 0;
    });
    // Shift+Tab leaves the page again: first to the box, then onwards.
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "export-link");
    // The skip link, the first stop, is a full-height control when focused.
    const p = await context.newPage();
    await p.goto(server.url);
    await p.keyboard.press("Tab");
    const skip = await p.evaluate(() => ({ cls: document.activeElement.className, h: document.activeElement.getBoundingClientRect().height }));
    await p.close();
    assert.equal(skip.cls, "skip-link");
    assert.ok(skip.h >= 44, "skip link " + skip.h + " px high");
  });

  step("a domain address: first use, then the chain, both confirmed", async () => {
    if (!domain) {
      console.log("  skipped: no HTTPS hosting server");
      return;
    }
    const p = await context.newPage();
    watchDialogs(p);
    await p.goto(domain.server.url);
    await p.locator("#library-rows tr").first().waitFor();
    const asked = dialogs.length;
    answers = [true, true];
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
    answers = [true, true, true];
    await p.click("#check-update");
    const outcome = await until("the update outcome", async () => {
      const shown = await p.locator("#message").textContent();
      return !shown.startsWith("Checking") && shown;
    }, 30000);
    answers = [];
    console.log("  update of the domain address: " + outcome);
    assert.equal(outcome, "A newer edition was found: version 3 is now open.");
    await p.close();
  });

  step("the page handed to the system browser leads to the interface", async () => {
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

  step("the offline switch", async () => {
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

  step("favourites", async () => {
    await openAddress("zul://sha256/" + fx.notes);
    await waitForTitle("Field notes");
    assert.equal(await text("#favorite-button"), "Favorite");
    await page.click("#favorite-button");
    await until("marked", async () => (await text("#favorite-button")) === "Remove favorite");
    await openAddress("zul://sha256/" + fx.almanac2);
    await waitForTitle("Signed almanac");
    await page.click("#favorite-button");
    await until("marked", async () => (await text("#favorite-button")) === "Remove favorite");
    await view("favorites");
    assert.deepEqual(await page.locator("#favorites-list .row-title").allTextContents(), ["Field notes", "Signed almanac"]);
    await page.locator("#favorites-list li", { hasText: "Field notes" }).locator("button").click();
    await waitForTitle("Field notes");
    await page.click("#favorite-button");
    await until("unmarked", async () => (await text("#favorite-button")) === "Favorite");
    await view("library");
    const status = async (title) => (await page.locator("#library-rows tr", { hasText: title }).first().locator("td").nth(3).textContent());
    assert.equal(await status("Field notes"), "Unsigned");
    assert.equal(await status("Hostile"), "Unsigned");
    const almanacStates = await page.locator("#library-rows tr", { hasText: "Signed almanac" }).evaluateAll((rows) => rows.map((r) => r.children[3].textContent));
    assert.ok(almanacStates.includes("Verified · favorite"), almanacStates.join());
  });

  step("history: newest first, open again, clear after the question", async () => {
    await view("recent");
    // Visit times read as local date and time; the exact time stays in datetime.
    const times = await page.locator("#recent-list time").evaluateAll((ts) =>
      ts.map((t) => ({ shown: t.textContent, expected: new Date(t.dateTime).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" }), at: t.dateTime })),
    );
    assert.ok(times.length > 0);
    for (const t of times) {
      assert.equal(t.shown, t.expected);
      assert.doesNotMatch(t.shown, /T\d\d:|Z$/);
      assert.ok(Math.abs(Date.parse(t.at) - Date.now()) < 3600 * 1000, "visited within the hour: " + t.at);
    }
    const titles = await page.locator("#recent-list .row-title").allTextContents();
    assert.equal(titles[0], "Field notes");
    assert.ok(titles.includes("Signed almanac"));
    await page.locator("#recent-list li").nth(1).locator("button", { hasText: "Open again" }).click();
    await waitForTitle(titles[1]);
    await view("recent");
    answers = [false];
    await page.click("#clear-history");
    await sleep(300);
    assert.ok((await page.locator("#recent-list li").count()) > 0, "declined: kept");
    answers = [true];
    await page.click("#clear-history");
    await until("cleared", async () => (await page.locator("#recent-list li").count()) === 0);
    assert.equal(dialogs[dialogs.length - 1], "Clear persistent history? Favorites and keys are preserved.");
    await view("favorites");
    assert.equal(await page.locator("#favorites-list li").count(), 1, "favourites survive");
  });

  step("identities: trust and creation", async () => {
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

  step("versions, information and discovery of a signed edition", async () => {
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

  step("a hostile cartridge stays inert", async () => {
    const before = dialogs.length;
    const console = [];
    page.on("console", (m) => console.push(m.text()));
    await openAddress("zul://sha256/" + fx.hostile);
    await waitForTitle("Hostile <img src=x onerror=alert(9)>");
    await until("its content", async () => (await frameText("h1")) === "Hostile page");
    const frame = page.frameLocator("#content-frame");
    for (const selector of ["a", "p", "button", "img"]) {
      const target = frame.locator(selector).first();
      if ((await target.count()) === 0) continue;
      await target.hover({ timeout: 2000 }).catch(() => {});
      await target.click({ timeout: 2000 }).catch(() => {});
    }
    await sleep(1000);
    assert.deepEqual(unexpectedDialogs, [], "no script ran");
    assert.equal(dialogs.length, before);
    assert.deepEqual(offOrigin, [], "no request left the loopback origin");
    assert.ok((await page.getAttribute("#content-frame", "src")).startsWith(origin + "/content?ticket="), "the frame did not navigate");
    assert.equal(await page.evaluate(() => document.querySelectorAll("img[onerror], [onclick]").length), 0, "the interface inserted no markup");
    assert.equal(await page.url(), server.url);
  });

  step("a page address with open= opens it after the library", async () => {
    const p = await context.newPage();
    watchDialogs(p);
    await p.goto(server.url + "&open=" + encodeURIComponent("zul://sha256/" + fx.almanac2));
    await until("the opened edition", async () => (await p.locator("#reader-heading").textContent()) === "Signed almanac" && p.locator("#view-reader").isVisible());
    assert.equal(await p.inputValue("#address"), "zul://sha256/" + fx.almanac2);
    assert.ok(apiCalls.some((c) => c.route.startsWith("library?")));
    await p.close();
  });

  step("keyboard alone reaches and works every main view", async () => {
    const p = await context.newPage();
    watchDialogs(p);
    await p.goto(server.url);
    await p.locator("#library-rows tr").first().waitFor();
    const focused = () => p.evaluate(() => {
      const a = document.activeElement;
      return { id: a.id, text: a.textContent.trim(), view: a.dataset.view || "", outline: getComputedStyle(a).outlineStyle };
    });
    // Tabs forward (at most limit times) until match(focused) holds.
    const tabTo = async (what, match, limit = 80) => {
      for (let i = 0; i < limit; i++) {
        await p.keyboard.press("Tab");
        const f = await focused();
        if (match(f)) {
          assert.notEqual(f.outline, "none", what + " shows its focus");
          return f;
        }
      }
      throw new Error("Tab never reached " + what);
    };
    await tabTo("the address field", (f) => f.id === "address");
    await p.keyboard.type("zul://sha256/" + fx.notes);
    await p.keyboard.press("Enter");
    await until("reader", async () => (await p.locator("#reader-heading").textContent()) === "Field notes");
    await tabTo("a link button", (f) => f.text === "[1] About these notes");
    await p.keyboard.press("Enter");
    await until("the internal page", async () => (await p.inputValue("#address")).endsWith("/about.md"));
    for (const [name, visible] of [["information", "#information-body"], ["versions", "#versions-note"], ["settings", "#settings-form"], ["library", "#library-rows tr"]]) {
      await tabTo("the " + name + " view button", (f) => f.view === name);
      await p.keyboard.press(name === "settings" ? "Space" : "Enter");
      await p.locator(visible).first().waitFor();
      assert.ok(await p.locator("#view-" + name).isVisible(), name);
    }
    await tabTo("the sort selector", (f) => f.id === "sort");
    await tabTo("the gallery button", (f) => f.id === "layout-gallery");
    await p.keyboard.press("Enter");
    await p.locator("#library-gallery li").first().waitFor();
    await tabTo("a tile's Open button", (f) => f.text === "Open");
    await p.keyboard.press("Enter");
    await until("a cartridge opened from the gallery", async () => p.locator("#view-reader").isVisible());
    await p.locator('.sidebar [data-view="library"]').focus();
    await p.keyboard.press("Enter");
    await tabTo("the list button", (f) => f.id === "layout-list", 20);
    await p.keyboard.press("Enter");
    await p.locator("#library-rows tr").first().waitFor();
    await p.close();
  });

  step("layouts: one column below 640 px, links under the frame below 900 px, reduced motion", async () => {
    await openAddress("zul://sha256/" + fx.notes);
    await waitForTitle("Field notes");
    const box = (s) => page.locator(s).boundingBox();
    await page.setViewportSize({ width: 860, height: 900 });
    assert.ok((await box(".links-panel")).y > (await box("#content-frame")).y, "links under the frame");
    await page.setViewportSize({ width: 600, height: 900 });
    assert.ok((await box("main")).y > (await box(".sidebar")).y, "one column");
    await page.screenshot({ path: path.join(shotsDir, "reader-narrow-light.png"), fullPage: true });
    await page.setViewportSize({ width: 1280, height: 860 });
    assert.ok((await box(".links-panel")).x > (await box("#content-frame")).x, "links beside the frame");
    const height = await page.locator("#back-button").evaluate((b) => b.getBoundingClientRect().height);
    assert.ok(height >= 44, "controls at least 44 px high");
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).scrollBehavior), "smooth");
    await page.emulateMedia({ reducedMotion: "reduce" });
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).scrollBehavior), "auto");
    await page.emulateMedia({ reducedMotion: null });
  });

  // axe-core's findings per view, theme and width, printed at the end.
  const accessibility = [];
  const VIEWS = ["library", "recent", "favorites", "discovery", "identities", "information", "versions", "import", "settings"];

  // Every view at one width and theme: a screenshot, an axe-core run, and at
  // narrow widths no horizontal scrolling.
  const surveyViews = async (theme, width) => {
    const suffix = theme + (width === 1280 ? "" : "-" + width);
    const check = async (name) => {
      const found = await axeViolations(page);
      accessibility.push({ view: name, theme, width, found });
      if (width < 640) {
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 0, name + " scrolls sideways by " + overflow + " px at " + width + " px");
      }
    };
    await openAddress("zul://sha256/" + fx.notes);
    await waitForTitle("Field notes");
    await until("content", async () => (await frameText("h1")) === "Field notes");
    await page.screenshot({ path: path.join(shotsDir, "reader-" + suffix + ".png") });
    await check("reader");
    for (const name of VIEWS) {
      await view(name);
      await sleep(250);
      await page.screenshot({ path: path.join(shotsDir, name + "-" + suffix + ".png"), fullPage: true });
      await check(name);
    }
    await view("library");
    await page.click("#layout-gallery");
    await page.locator("#library-gallery li img").first().waitFor();
    // Covers are asked for as tiles come near the window.
    for (const tile of await page.locator("#library-gallery li").all()) await tile.scrollIntoViewIfNeeded();
    await until("covers", () => page.locator("#library-gallery img").evaluateAll((imgs) => imgs.every((i) => i.complete && i.naturalWidth > 0)));
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(shotsDir, "gallery-" + suffix + ".png"), fullPage: true });
    await check("gallery");
    await page.click("#layout-list");
    await page.locator("#library-rows tr").first().waitFor();
  };

  step("every view, light and dark, at 1280 and 390 px: screenshots and axe-core", async () => {
    for (const theme of ["light", "dark"]) {
      await setting({ theme });
      assert.equal(await page.getAttribute("html", "data-theme"), theme);
      for (const width of [1280, 390]) {
        await page.setViewportSize({ width, height: 860 });
        await surveyViews(theme, width);
      }
      await page.setViewportSize({ width: 1280, height: 860 });
    }
    await setting({ theme: "light" });
    const serious = accessibility.flatMap((a) =>
      a.found.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => a.view + " " + a.theme + " " + a.width + ": " + v.id + " " + v.nodes.join(", ")),
    );
    for (const a of accessibility) {
      const found = a.found.map((v) => v.id + " (" + v.impact + ")").join(", ") || "no violations";
      console.log("  axe-core " + a.view + " " + a.theme + " " + a.width + " px: " + found);
    }
    assert.deepEqual(serious, [], "no serious or critical accessibility violations");
  });

  step("narrow screens: no sideways scrolling at 360 px, the library as cards", async () => {
    await page.setViewportSize({ width: 360, height: 800 });
    try {
      // The rows measured are those of the listing this view asks for, not
      // earlier ones it is about to replace.
      await Promise.all([page.waitForResponse((r) => r.url().includes("/api/library")), view("library")]);
      await page.locator("#library-rows tr").first().waitFor();
      const fits = await page.evaluate(() => {
        const b = document.getElementById("settings-button").getBoundingClientRect();
        return { overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth, right: b.right, width: window.innerWidth };
      });
      assert.ok(fits.overflow <= 0, "sideways by " + fits.overflow);
      assert.ok(fits.right <= fits.width, "the Settings button is whole");
      const card = await page.locator("#library-rows tr", { hasText: "Signed almanac" }).first().evaluate((tr) => ({
        display: getComputedStyle(tr).display,
        title: tr.querySelector(".row-title").getBoundingClientRect().width,
        key: tr.querySelector(".row-key").getBoundingClientRect().width,
        header: getComputedStyle(tr.closest("table").tHead).display,
      }));
      assert.equal(card.display, "flex");
      assert.equal(card.header, "none");
      assert.ok(card.title > 250 && card.key > 250, "names and keys get the card's width: " + JSON.stringify(card));
      for (const name of ["reader", "information", "versions", "identities"]) {
        await view(name);
        await sleep(200);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 0, name + " scrolls sideways by " + overflow);
      }
    } finally {
      await page.setViewportSize({ width: 1280, height: 860 });
    }
  });

  step("library search, sort, export and removal", async () => {
    await view("library");
    await page.fill("#search", "ALMANAC");
    await until("the search", async () => (await page.locator("#library-rows tr").count()) === 2);
    await page.fill("#search", "");
    await until("the whole library", async () => (await page.locator("#library-rows tr").count()) === 4);
    await page.selectOption("#sort", "size");
    await until("sorted by size", async () => {
      const sizes = await page.locator("#library-rows tr").evaluateAll((trs) => trs.map((tr) => tr.children[2].textContent));
      return sizes.length === 4 && JSON.stringify(sizes) === JSON.stringify(sizes.slice().sort((a, b) => parseFloat(a) - parseFloat(b)));
    });
    const reloaded = await context.newPage();
    await reloaded.goto(server.url);
    await until("the saved sort", async () => (await reloaded.inputValue("#sort")) === "size");
    await reloaded.close();
    await page.selectOption("#sort", "name");

    const row = () => page.locator("#library-rows tr", { hasText: "Field notes" });
    const [download] = await Promise.all([page.waitForEvent("download"), row().locator("button", { hasText: "Export" }).click()]);
    assert.equal(download.suggestedFilename(), "notes.zul.png");
    assert.deepEqual(fs.readFileSync(await download.path()), fs.readFileSync(path.join(tmp, "notes.zul.png")));

    answers = [false];
    await row().locator("button", { hasText: "Remove" }).click();
    await sleep(300);
    assert.equal(dialogs[dialogs.length - 1], "Remove Field notes from the local library? Version high-water marks are preserved.");
    assert.equal(await page.locator("#library-rows tr").count(), 4, "declined: kept");
    answers = [true];
    await row().locator("button", { hasText: "Remove" }).click();
    await expectMessage("Cartridge removed. Version high-water marks were preserved.");
    assert.equal(await page.locator("#library-rows tr").count(), 3);
  });

  step("a large library: rows drawn as they come near, tickets only for rows in view", async () => {
    const count = 150;
    const library = path.join(tmp, "large-library");
    makeLargeLibrary(tmp, library, count);
    const big = await startZul(library);
    origins.push(big.origin);
    try {
      const p = await context.newPage();
      watchDialogs(p);
      const ticketBodies = [];
      p.on("request", (r) => {
        if (r.url() === big.origin + "/api/tickets") ticketBodies.push(JSON.parse(r.postData()));
      });
      await p.goto(big.url);
      await p.locator("#library-rows tr").first().waitFor();
      const rows = () => p.locator("#library-rows tr").count();
      assert.ok((await rows()) < count, "not every row is drawn at once");
      await until("every row after scrolling", async () => {
        await p.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        return (await rows()) === count;
      }, 20000);
      assert.equal(ticketBodies.length, 0, "the list asks for no tickets before an export");

      // Two more listings (another tab, say) replace every ticket the page
      // was given; Export still downloads the cartridge.
      await p.evaluate(async () => {
        const headers = { "X-ZUL-Session": document.querySelector('meta[name="zul-session"]').content };
        for (let i = 0; i < 2; i++) await fetch("/api/library", { headers });
      });
      await p.evaluate(() => window.scrollTo(0, 0));
      const first = p.locator("#library-rows tr").first();
      const index = Number(/Shelf item (\d+)/.exec(await first.locator(".row-title").textContent())[1]);
      const [download] = await Promise.all([p.waitForEvent("download"), first.locator("button", { hasText: "Export" }).click()]);
      assert.equal(download.suggestedFilename(), "many.zul.png");
      assert.deepEqual(fs.readFileSync(await download.path()), fs.readFileSync(path.join(tmp, "many" + index + ".zul.png")));
      assert.deepEqual(ticketBodies.map((b) => [b.kind, b.hashes.length]), [["export", 1]]);

      // The reader's Export link, after the open's own tickets were replaced.
      await first.locator("button", { hasText: "Open" }).click();
      await until("the reader", async () => p.locator("#view-reader").isVisible() && /Shelf item/.test(await p.locator("#reader-heading").textContent()));
      await p.evaluate(async () => {
        const headers = { "X-ZUL-Session": document.querySelector('meta[name="zul-session"]').content };
        for (let i = 0; i < 2; i++) await fetch("/api/library", { headers });
      });
      const [again] = await Promise.all([p.waitForEvent("download"), p.click("#export-link")]);
      assert.deepEqual(fs.readFileSync(await again.path()), fs.readFileSync(path.join(tmp, "many" + index + ".zul.png")));
      // The listing this view asks for has arrived before the layout changes,
      // so that the rows drawn are that listing's.
      await Promise.all([
        p.waitForResponse((r) => r.url().startsWith(big.origin + "/api/library")),
        p.locator('.sidebar [data-view="library"]').click(),
      ]);
      await p.locator("#library-rows tr").first().waitFor();
      ticketBodies.length = 0;

      // The gallery asks for the covers in view; a refused cover is asked
      // for once more and then shows.
      let served = 0;
      await p.route("**/cover?ticket=*", (route) => {
        if (served++ === 0) {
          return route.fulfill({ status: 403, contentType: "application/json", body: '{"error":{"code":"TICKET_REJECTED","message":"invalid or expired ticket"}}' });
        }
        return route.continue();
      });
      await p.click("#layout-gallery");
      await p.locator("#library-gallery li").first().waitFor();
      const covers = () =>
        p.locator("#library-gallery img").evaluateAll((imgs) =>
          imgs.map((i) => ({ inView: i.getBoundingClientRect().top < window.innerHeight, src: !!i.getAttribute("src"), loaded: i.complete && i.naturalWidth > 0, missing: i.classList.contains("missing") })),
        );
      await until("every cover in view", async () => {
        const inView = (await covers()).filter((c) => c.inView);
        return inView.length > 0 && inView.every((c) => c.loaded);
      });
      const all = await covers();
      assert.ok(all.some((c) => !c.inView && !c.src), "covers far below the window are not asked for yet");
      assert.equal(all.filter((c) => c.missing).length, 0, "no broken cover");
      const asked = new Set(ticketBodies.filter((b) => b.kind === "cover").flatMap((b) => b.hashes));
      assert.ok(asked.size > 0 && asked.size < count, "cover tickets asked for " + asked.size + " of " + count);
      assert.ok(ticketBodies.every((b) => b.hashes.length <= 64));
      assert.ok(served >= 2, "the refused cover was asked for again");
      await p.close();
    } finally {
      assert.equal(await stopZul(big.child), 0);
    }
  });

  let failures = 0;
  for (const s of steps) {
    try {
      await s.fn();
      console.log("ok   " + s.name);
    } catch (e) {
      failures++;
      console.log("FAIL " + s.name + "\n" + (e && e.stack ? e.stack : e));
      await page.screenshot({ path: path.join(shotsDir, "failure-" + steps.indexOf(s) + ".png") }).catch(() => {});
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
