// The processes the browser talks to: `zul browse` on a library, the
// HTTPS hosting fixture (nginx) with a second zul that reaches it, and zul
// started as a desktop user starts it.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

const { zul } = require("./fixtures");
const { hostingFixture, zulBinary } = require("./paths");
const { until } = require("./wait");

// zul run with args until it prints the address it listens on. With
// stderr "pipe", what it writes there is kept for log().
function startListening(args, { stderr = "inherit" } = {}) {
  const child = spawn(zulBinary, args, { stdio: ["ignore", "pipe", stderr] });
  let log = "";
  if (stderr === "pipe") child.stderr.on("data", (chunk) => (log += chunk));
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("zul printed no address: " + out)), 20000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /Listening on: (\S+)/.exec(out);
      if (m && out.includes("Press Ctrl+C to stop.")) {
        clearTimeout(timer);
        resolve({ child, url: m[1], origin: new URL(m[1]).origin, log: () => log });
      }
    });
    child.on("exit", (code) => reject(new Error("zul exited with " + code + ": " + out + log)));
  });
}

function startZul(dataDir) {
  return startListening(["--data-dir", dataDir, "browse", "--no-open", "--port", "0"]);
}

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

module.exports = { startListening, startZul, startDomain, startZulWithLauncher, stopZul };
