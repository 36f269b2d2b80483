// Opening an address: the confirmations the resolver may ask for, the
// in-progress state, and back and forward.

// The questions an open may ask before it is repeated with a flag.
const CONFIRMATIONS = [
  {
    codes: ["TOFU_REQUIRED"],
    flag: "accept_tofu",
    text: "A new domain/key association was presented. Accept it only if you verified the key independently. Continue?",
  },
  {
    codes: ["DOMAIN_KEY_CHANGED"],
    flag: "accept_key_change",
    text: "The domain key changed. Accept the replacement key only after independent verification. Continue?",
  },
  {
    codes: ["UNVERIFIED_CHAIN", "BRANCH_CONFLICT"],
    flag: "accept_unverified_chain",
    text: "The predecessor chain is incomplete or divergent. Promote this authenticated candidate while retaining the warning?",
  },
];

function confirmationFor(code, flags) {
  return CONFIRMATIONS.find((c) => c.codes.includes(code) && !flags[c.flag]);
}

// Asks for an open, asking once per kind of confirmation the resolver
// wants and repeating the open with the accumulated flags. Resolves to
// the open response or rejects with the failure to show.
async function requestOpen(uri, update) {
  const flags = { accept_tofu: false, accept_key_change: false, accept_unverified_chain: false };
  for (;;) {
    try {
      return await api("open", Object.assign({ uri }, flags, { update: !!update }));
    } catch (e) {
      const question = e instanceof APIError ? confirmationFor(e.code, flags) : null;
      // A first use is confirmed for the key shown, and no other.
      const shown = question && e.review ? "\n\nDomain: " + e.review.domain + "\nKey: " + e.review.public_key : "";
      if (question && window.confirm(question.text + shown)) {
        flags[question.flag] = true;
        if (shown) flags.accept_tofu_key = e.review.public_key;
        continue;
      }
      throw e;
    }
  }
}

// While an open runs: the Open button reads "Opening…" and refuses a
// second submit, a bar runs under the address and the message line says
// what is being opened. A local open is done in a few milliseconds: the
// signs appear only when it takes longer than OPENING_SIGNS_MS, so a quick
// open neither flashes them nor lays the interface out twice while the page
// loads. A second submit is refused at once either way.
const OPENING_SIGNS_MS = 150;
const opening = { timer: 0, shown: false };

function setOpening(on, text) {
  state.opening = on;
  clearTimeout(opening.timer);
  if (on) {
    opening.timer = setTimeout(() => showOpening(true, text), OPENING_SIGNS_MS);
  } else if (opening.shown) {
    showOpening(false);
  }
}

function showOpening(on, text) {
  opening.shown = on;
  const submit = $("open-button");
  submit.textContent = on ? "Opening…" : "Open";
  submit.setAttribute("aria-disabled", String(on));
  for (const id of ["back-button", "forward-button", "reload-button", "check-update"]) {
    $(id).setAttribute("aria-disabled", String(on));
  }
  show($("open-progress"), on);
  $("main").setAttribute("aria-busy", String(on));
  $("status-text").textContent = on ? "Opening…" : "";
  if (on) say(text, "info");
  else if (state.config) applyConfig(state.config);
}

async function openAddress(uri) {
  if (state.opening) return;
  setOpening(true, "Opening " + uri + "…");
  try {
    const result = await requestOpen(uri, false);
    clearMessage();
    await showReader(result);
  } catch (e) {
    // The failed address stays in view; nothing of the previous page does.
    clearReader();
    $("address").value = uri;
    showError(e);
  } finally {
    setOpening(false);
  }
}

async function navigate(route) {
  if (state.opening) return;
  setOpening(true, route === "back" ? "Going back…" : "Going forward…");
  try {
    const result = await api(route, {});
    clearMessage();
    await showReader(result);
  } catch (e) {
    showError(e);
  } finally {
    setOpening(false);
  }
}
