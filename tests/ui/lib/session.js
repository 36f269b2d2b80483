// The browser session every step shares: one context whose requests may not
// leave the loopback origins, dialogs answered from a queue, a log of the
// calls to the local API, and the page helpers the steps are written in.
"use strict";

const { until } = require("./wait");

// A step: the name reported and the function that runs it.
const step = (name, fn) => ({ name, fn });

// Opens a context of browser with the main page, and returns what the steps
// share: the fixtures and servers they were given, the page and its
// helpers. The steps set t.answers, the queue of answers to the dialogs to
// come (true accepts); a dialog nobody expected is dismissed and recorded.
async function openSession(browser, fixtures) {
  const { tmp, server, domain } = fixtures;
  const { origin } = server;
  const t = Object.assign({ answers: [] }, fixtures);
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
  const watchDialogs = (p) =>
    p.on("dialog", async (d) => {
      dialogs.push(d.message());
      if (t.answers.length === 0) {
        unexpectedDialogs.push(d.message());
        return d.dismiss();
      }
      return t.answers.shift() ? d.accept() : d.dismiss();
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

  return Object.assign(t, {
    context,
    page,
    origin,
    offOrigin,
    origins,
    dialogs,
    unexpectedDialogs,
    watchDialogs,
    apiCalls,
    calls,
    text,
    message,
    expectMessage,
    view,
    heading,
    frameText,
    openAddress,
    waitForTitle,
    linkButton,
    setting,
  });
}

module.exports = { openSession, step };
