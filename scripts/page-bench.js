// Opening a page as a reader feels it: in headless Chromium, from
// submitting the address in the interface of `zul browse` to the load event
// of the content frame, the first open of a page and a repeat, for three
// pages. Beside each, the same rendered HTML served by nginx into the same
// kind of frame (sandboxed, no caching, the same size) in the same run. Prints medians of
// ROUNDS rounds, each against a fresh `zul browse` (so every first open
// renders), and the ratios to nginx.
//
//   node scripts/page-bench.js [ROUNDS]   (build/zul must be built; `npm ci` in tests/ui)
//
// Goal: first open at most 1.5 times nginx's, repeat at most 1.2 times.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");

const root = path.resolve(__dirname, "..");
const zulBinary = process.env.ZUL_BINARY || path.join(root, "build/zul");
const rounds = Number(process.argv[2] || 5);
const nginxBinary = ["/usr/sbin/nginx", "/usr/bin/nginx"].find((p) => fs.existsSync(p));
const chromiumPath = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((p) => fs.existsSync(p));

function fail(message) {
  console.error("page-bench: " + message);
  process.exit(1);
}
if (!fs.existsSync(zulBinary)) fail(zulBinary + " is missing (make build)");
if (!nginxBinary) fail("nginx is missing");
if (!chromiumPath) fail("chromium is missing");
let chromium;
try {
  ({ chromium } = require(path.join(root, "tests/ui/node_modules/playwright-core")));
} catch (e) {
  fail("playwright-core is missing (run `npm ci` in tests/ui)");
}

const zul = (args, cwd) => execFileSync(zulBinary, args, { cwd, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

// ---- the three publications ----

// Images drawn in the browser: a photograph-like picture (soft shapes over
// a gradient, with sensor-like noise) or a small diagram, as JPEG or PNG.
async function drawImages(page) {
  return page.evaluate(async () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    // Soft shapes over a gradient, with sensor-like noise.
    async function picture(size, type, quality, noise) {
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = size;
      const ctx = canvas.getContext("2d");
      const sky = ctx.createLinearGradient(0, 0, 0, size);
      sky.addColorStop(0, `hsl(${random() * 360},60%,70%)`);
      sky.addColorStop(1, `hsl(${random() * 360},40%,30%)`);
      ctx.fillStyle = sky;
      ctx.fillRect(0, 0, size, size);
      for (let i = 0; i < 400; i++) {
        const x = random() * size, y = random() * size, r = (random() * size) / 8 + 2;
        const blob = ctx.createRadialGradient(x, y, 0, x, y, r);
        blob.addColorStop(0, `hsla(${random() * 360},${30 + random() * 50}%,${20 + random() * 60}%,0.7)`);
        blob.addColorStop(1, "hsla(0,0%,50%,0)");
        ctx.fillStyle = blob;
        ctx.fillRect(x - r, y - r, 2 * r, 2 * r);
      }
      const data = ctx.getImageData(0, 0, size, size);
      for (let i = 0; i < data.data.length; i++) {
        if (i % 4 !== 3) data.data[i] += (random() - 0.5) * noise;
      }
      ctx.putImageData(data, 0, 0);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, quality));
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    }
    const photos = [], diagrams = [];
    for (let i = 0; i < 4; i++) photos.push(await picture(2048, "image/jpeg", 0.8, 20));
    for (let i = 0; i < 4; i++) diagrams.push(await picture(256, "image/png", 1, 0));
    return { photos, diagrams };
  });
}

// About 205 KiB of Markdown: long paragraphs and tables, with four images.
function longText(images) {
  const words = "small files independent worlds cartridge pages travel whole signed verified kept offline".split(" ");
  let n = 0;
  const sentence = () => {
    const w = [];
    for (let i = 0; i < 14; i++) w.push(words[(n = (n * 31 + 7) % 997) % words.length]);
    return w.join(" ") + ". ";
  };
  let md = "# Annual report\n\n";
  for (let s = 0; s < 24; s++) {
    md += `## Section ${s + 1}\n\n`;
    for (let p = 0; p < 6; p++) md += sentence().repeat(14) + "\n\n";
    if (s % 3 === 0) {
      md += "| item | count | share | note |\n|:--|--:|:-:|--|\n";
      for (let r = 0; r < 8; r++) md += `| row ${r} | ${r * 17} | ${r * 3}% | ${sentence()} |\n`;
      md += "\n";
    }
    if (s % 6 === 2) md += `![figure ${s}](${images[(s - 2) / 6]})\n\n`;
  }
  return md;
}

function makePublications(dir, images) {
  const make = (name, title, md, files) => {
    zul(["init", "--title", title, name], dir);
    fs.writeFileSync(path.join(dir, name, "index.md"), md);
    for (const [file, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name, file), Buffer.from(bytes));
    zul(["pack", "--cover", `${name}/cover.png`, "--out", `${name}.zul.png`, name], dir);
    return { name, file: path.join(dir, `${name}.zul.png`), hash: /H_png: ([0-9a-f]{64})/.exec(zul(["inspect", `${name}.zul.png`], dir))[1] };
  };
  let small = "# Field notes\n\n";
  while (small.length < 3000) small += "Small files, independent worlds: every page travels with its pictures and its signature. ";
  const pngs = {}, jpegs = {};
  images.diagrams.forEach((b, i) => (pngs[`figure${i + 1}.png`] = b));
  images.photos.forEach((b, i) => (jpegs[`photo${i + 1}.jpg`] = b));
  return [
    { label: "small, 3 KiB", ...make("small", "Field notes", small + "\n", {}) },
    { label: "205 KiB Markdown, tables, four 256x256 PNGs", ...make("report", "Report", longText(Object.keys(pngs)), pngs) },
    { label: "the same, four 2048x2048 JPEG photographs", ...make("photos", "Photographs", longText(Object.keys(jpegs)), jpegs) },
  ];
}

// ---- the servers ----

function startZul(dataDir) {
  const child = spawn(zulBinary, ["--data-dir", dataDir, "browse", "--no-open", "--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("zul printed no address: " + out)), 20000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /Listening on: (\S+)/.exec(out);
      if (m && out.includes("Press Ctrl+C to stop.")) {
        clearTimeout(timer);
        resolve({ child, url: m[1] });
      }
    });
    child.on("exit", (code) => reject(new Error("zul exited with " + code + ": " + out)));
  });
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve();
    child.on("exit", resolve);
    child.kill("SIGINT");
  });
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// nginx serving www/ with the rendered pages' content policy and no caching.
async function startNginx(work) {
  const port = await freePort();
  fs.mkdirSync(path.join(work, "tmp"), { recursive: true });
  const policy =
    "default-src 'none'; script-src 'none'; connect-src 'none'; object-src 'none'; base-uri 'none'; " +
    "form-action 'none'; frame-src 'none'; img-src data:; style-src 'unsafe-inline'; frame-ancestors 'self'";
  fs.writeFileSync(
    path.join(work, "nginx.conf"),
    `daemon off; worker_processes 1; error_log ${work}/error.log; pid ${work}/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${work}/tmp; proxy_temp_path ${work}/tmp; fastcgi_temp_path ${work}/tmp;
  uwsgi_temp_path ${work}/tmp; scgi_temp_path ${work}/tmp;
  types { text/html html; }
  server {
    listen 127.0.0.1:${port}; root ${work}/www;
    location /page/ { add_header Cache-Control no-store; add_header Content-Security-Policy "${policy}"; }
    location / { add_header Cache-Control no-store; }
  }
}
`,
  );
  const child = spawn(nginxBinary, ["-e", `${work}/error.log`, "-p", work, "-c", `${work}/nginx.conf`], { stdio: "inherit" });
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/frame.html`)).ok) return { child, origin: `http://127.0.0.1:${port}` };
    } catch (e) {}
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("nginx did not start");
}

// ---- the measurements ----

// Every open starts from a browser at rest: the one before may leave work
// behind (the first load of a sandboxed frame starts a renderer process,
// which goes on initialising after the frame's load event), and that work
// would be counted to whichever open comes next.
const REST_MS = 300;
const rest = () => new Promise((resolve) => setTimeout(resolve, REST_MS));

// Submits address in the interface; ms until the content frame's load.
async function openInInterface(page, address) {
  await rest();
  return page.evaluate((address) => {
    const frame = document.getElementById("content-frame");
    return new Promise((resolve) => {
      const start = performance.now();
      frame.addEventListener("load", () => resolve(performance.now() - start), { once: true });
      document.getElementById("address").value = address;
      document.getElementById("address-form").requestSubmit();
    });
  }, address);
}

// Points the frame of nginx's host page at url; ms until its load.
async function openInFrame(page, url) {
  await rest();
  return page.evaluate((url) => {
    const frame = document.getElementById("content-frame");
    return new Promise((resolve) => {
      const start = performance.now();
      frame.addEventListener("load", () => resolve(performance.now() - start), { once: true });
      frame.src = url;
    });
  }, url);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "page-bench-"));
  fs.chmodSync(work, 0o755);  // nginx workers may read www/ as another user
  fs.mkdirSync(path.join(work, "www/page"), { recursive: true });
  fs.writeFileSync(
    path.join(work, "www/frame.html"),
    '<!doctype html><title>frame</title><iframe id="content-frame" sandbox="" referrerpolicy="no-referrer"></iframe>',
  );
  const browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox"] });
  let nginx = null, zulProcess = null;
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const tool = await context.newPage();
    const pubs = makePublications(work, await drawImages(tool));
    await tool.close();
    const library = path.join(work, "library");
    for (const p of pubs) zul(["--data-dir", library, "import", p.file], work);
    nginx = await startNginx(work);
    const times = pubs.map(() => ({ zulFirst: [], zulRepeat: [], nginxFirst: [], nginxRepeat: [] }));
    const htmlSize = [];
    let frameSize = null;
    const loadBefore = os.loadavg()[0];
    for (let round = 0; round < rounds; round++) {
      zulProcess = await startZul(library);
      // Both host pages are measured once idle: the interface's own
      // start-up requests (listing, settings) are not part of an open.
      const ui = await context.newPage();
      await ui.goto(zulProcess.url, { waitUntil: "networkidle" });
      const peer = await context.newPage();
      await peer.goto(nginx.origin + "/frame.html", { waitUntil: "networkidle" });
      for (const [i, p] of pubs.entries()) {
        const address = "zul://sha256/" + p.hash;
        times[i].zulFirst.push(await openInInterface(ui, address));
        // nginx's frame gets the size the interface gave its own, so both
        // lay out and paint the same area.
        frameSize = await ui.evaluate(() => {
          const box = document.getElementById("content-frame").getBoundingClientRect();
          return { width: Math.round(box.width), height: Math.round(box.height) };
        });
        await peer.evaluate(({ width, height }) => {
          const frame = document.getElementById("content-frame");
          frame.style.width = width + "px";
          frame.style.height = height + "px";
        }, frameSize);
        if (round === 0) {
          // The page nginx serves is exactly what the frame was given.
          const src = await ui.evaluate(() => document.getElementById("content-frame").src);
          const html = Buffer.from(await (await fetch(src)).arrayBuffer());
          fs.writeFileSync(path.join(work, "www/page", `${p.name}.html`), html);
          htmlSize[i] = html.length;
        }
        const url = `${nginx.origin}/page/${p.name}.html`;
        times[i].nginxFirst.push(await openInFrame(peer, `${url}?round=${round}&first`));
        times[i].zulRepeat.push(await openInInterface(ui, address));
        times[i].nginxRepeat.push(await openInFrame(peer, `${url}?round=${round}&repeat`));
      }
      await ui.close();
      await peer.close();
      await stop(zulProcess.child);
      zulProcess = null;
    }
    const ms = (x) => (x >= 10000 ? (x / 1000).toFixed(1) + " s" : Math.round(x) + " ms");
    console.log(`page-bench: medians of ${rounds} rounds, from submitting the address to the frame's load event ` +
        `(frames of ${frameSize.width}x${frameSize.height}; load average ${loadBefore.toFixed(1)} before, ` +
        `${os.loadavg()[0].toFixed(1)} after)`);
    console.log("| page | cartridge | page HTML | zul first / repeat | nginx first / repeat | ratio |");
    console.log("|---|---|---|---|---|---|");
    for (const [i, p] of pubs.entries()) {
      const t = times[i];
      const [zf, zr, nf, nr] = [t.zulFirst, t.zulRepeat, t.nginxFirst, t.nginxRepeat].map(median);
      console.log(
        `| ${p.label} | ${(fs.statSync(p.file).size / 1024).toFixed(0)} KiB | ${(htmlSize[i] / 1024).toFixed(0)} KiB | ` +
          `${ms(zf)} / ${ms(zr)} | ${ms(nf)} / ${ms(nr)} | ${(zf / nf).toFixed(2)} / ${(zr / nr).toFixed(2)} |`,
      );
    }
    console.log("Goal: first at most 1.5, repeat at most 1.2.");
  } finally {
    if (zulProcess) await stop(zulProcess.child);
    if (nginx) await stop(nginx.child);
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error("page-bench: " + (e.stack || e));
  process.exit(1);
});
