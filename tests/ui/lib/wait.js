// Waiting in tests: every wait is bounded, and a timeout names what was
// awaited and the last thing seen.
"use strict";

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

module.exports = { sleep, until };
