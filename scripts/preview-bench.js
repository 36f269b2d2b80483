// The live preview as an author feels it: from saving a page of a
// publication of 150 Markdown pages (2 MB) to the new render of that page in
// the interface of `zul open DIRECTORY`, in headless Chromium: until the
// content frame's page holds the edit (its load event, or the change of the
// page in place), and until the first frame drawn after that.
// Beside it, in the same run, the floor: build/preview_bench preparing the
// same directory and rendering the same page in process, with no watch,
// server or browser. Rounds of the two alternate; prints the medians and the
// ratio of the first time to the floor.
//
//   node scripts/preview-bench.js [ROUNDS]   (build/zul and build/preview_bench
//                                             must be built; `npm ci` in tests/ui)
//
// Goal: median at most 300 ms, and at most 1.2 times the floor.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const root = path.resolve(__dirname, "..");
const buildDir = process.env.ZUL_BUILD || path.join(root, "build");
const zulBinary = process.env.ZUL_BINARY || path.join(buildDir, "zul");
const floorBinary = path.join(buildDir, "preview_bench");
const rounds = Number(process.argv[2] || 5);
const EDITS_PER_ROUND = 5;
const PAGES = 150;
const PAGE_BYTES = 13300; // 150 pages: 1,995,000 bytes
const READ = "page-075.md";
const chromiumPath = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((p) => fs.existsSync(p));

function fail(message) {
  console.error("preview-bench: " + message);
  process.exit(1);
}
if (!fs.existsSync(zulBinary)) fail(zulBinary + " is missing (make build)");
if (!fs.existsSync(floorBinary)) fail(floorBinary + " is missing (make build)");
if (!chromiumPath) fail("chromium is missing");
let chromium;
try {
  ({ chromium } = require(path.join(root, "tests/ui/node_modules/playwright-core")));
} catch (e) {
  fail("playwright-core is missing (run `npm ci` in tests/ui)");
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Prose from a small vocabulary, page after page.
function makePublication(dir) {
  execFileSync(zulBinary, ["init", "--title", "Preview bench", dir], { stdio: "ignore" });
  const words = ["cartridge", "cover", "payload", "page", "image", "the", "of", "and", "a", "index", "publication", "local"];
  let x = 11;
  for (let i = 0; i < PAGES; i++) {
    let text = "# Page " + i + "\n\n";
    while (text.length < PAGE_BYTES) {
      x = (x * 1664525 + 1013904223) % 4294967296;
      text += words[x % words.length] + (x % 13 === 0 ? "\n\n" : " ");
    }
    fs.writeFileSync(path.join(dir, "page-" + String(i).padStart(3, "0") + ".md"), text.slice(0, PAGE_BYTES) + "\n");
  }
  fs.writeFileSync(path.join(dir, "index.md"), "# Preview bench\n\n[The page being edited](" + READ + ")\n");
}

// The floor's median time in ms: prepare and render, in process.
function floorMs(dir) {
  const out = execFileSync(floorBinary, ["--benchmark_format=json", "--benchmark_min_time=1"], {
    env: Object.assign({}, process.env, { ZUL_PREVIEW_DIR: dir, ZUL_PREVIEW_PAGE: READ }),
    encoding: "utf8",
    stdio: ["ignore", "pipe", "ignore"],
  });
  const run = JSON.parse(out).benchmarks[0];
  return run.real_time; // milliseconds (the benchmark's unit)
}

function startPreview(dir) {
  const child = spawn(zulBinary, ["--data-dir", path.join(dir, "..", "no-library"), "open", "--no-open", "--port", "0", dir], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /Listening on: (\S+)/.exec(out);
      if (m && out.includes("Press Ctrl+C to stop.")) resolve({ child, url: m[1] });
    });
    child.on("exit", (code) => reject(new Error("zul exited with " + code + ": " + out)));
  });
}

function stop(child) {
  return new Promise((resolve) => {
    child.removeAllListeners("exit");
    child.on("exit", () => resolve());
    child.kill("SIGINT");
  });
}

// One edit: ms from the write until the frame's page holds marker (whether
// the interface loads the new page into the frame or puts it into the page
// already there), and until the first frame drawn after that (timed in the
// page, on the same clock).
async function timeEdit(page, file, text, marker) {
  const shown = page.evaluate(
    (m) =>
      new Promise((resolve) => {
        const frame = document.getElementById("content-frame");
        let observer = null;
        const check = () => {
          const doc = frame.contentDocument;
          if (!doc || !doc.body || !doc.body.textContent.includes(m)) return false;
          frame.removeEventListener("load", loaded);
          observer.disconnect();
          const held = performance.timeOrigin + performance.now();
          // Drawn: the next frame has been produced once a task runs after it.
          requestAnimationFrame(() => setTimeout(() => resolve([held, performance.timeOrigin + performance.now()]), 0));
          return true;
        };
        const watch = () => {
          if (observer) observer.disconnect();
          observer = new MutationObserver(check);
          if (frame.contentDocument) observer.observe(frame.contentDocument, { childList: true, subtree: true, characterData: true });
        };
        const loaded = () => {
          if (!check()) watch();
        };
        frame.addEventListener("load", loaded);
        watch();
      }),
    marker,
  );
  // The listener is in place before the write.
  await page.evaluate(() => 0);
  const written = performance.timeOrigin + performance.now();
  fs.writeFileSync(file, text.replace("# Page 75", "# Page 75 " + marker));
  const [held, drawn] = await shown;
  return { held: held - written, drawn: drawn - written };
}

async function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "zul-preview-bench-"));
  const dir = path.join(tmp, "site");
  makePublication(dir);
  const file = path.join(dir, READ);
  const original = fs.readFileSync(file, "utf8");

  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
  const server = await startPreview(dir);
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForSelector("#links-list button");
  await page.click("#links-list button");
  await page.waitForFunction(() => {
    const d = document.getElementById("content-frame").contentDocument;
    return d && d.body && d.body.textContent.includes("Page 75");
  });

  const held = [];
  const drawn = [];
  const floors = [];
  let n = 0;
  for (let r = 0; r < rounds; r++) {
    floors.push(floorMs(dir));
    for (let e = 0; e < EDITS_PER_ROUND; e++) {
      const t = await timeEdit(page, file, original, "edit-" + n++);
      held.push(t.held);
      drawn.push(t.drawn);
      await new Promise((res) => setTimeout(res, 200));
    }
  }
  await browser.close();
  await stop(server.child);
  fs.writeFileSync(file, original);
  fs.rmSync(tmp, { recursive: true, force: true });

  const range = (xs) => "median " + median(xs).toFixed(1) + " ms (min " + Math.min(...xs).toFixed(1) + ", max " + Math.max(...xs).toFixed(1) + ")";
  const floor = median(floors);
  const ratio = median(held) / floor;
  console.log(
    "preview-bench: " + PAGES + " pages, " + (PAGES * PAGE_BYTES).toLocaleString("en") + " bytes; " + held.length + " edits, " +
      floors.length + " floor runs (load average " + os.loadavg()[0].toFixed(1) + ")",
  );
  console.log("  saved edit to the frame's page holding it: " + range(held));
  console.log("  saved edit to the first frame drawn with it: " + range(drawn));
  console.log("  floor (prepare + render in process): median " + floor.toFixed(1) + " ms");
  console.log(
    "  ratio " + ratio.toFixed(2) + " (goal at most 1.2); median " + (median(held) <= 300 ? "within" : "over") + " the 300 ms goal",
  );
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
