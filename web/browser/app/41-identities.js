// The identities view: observed and trusted keys, and creating one.

async function loadIdentities() {
  const answer = await api("identities");
  const list = $("identities-list");
  clear(list);
  const identities = answer.identities || [];
  show($("identities-empty"), identities.length === 0);
  for (const id of identities) {
    list.append(
      el("li", { className: "row" }, [
        el("div", { className: "row-text" }, [
          el("div", { className: "row-title", text: id.trusted ? "Explicitly trusted" : "Observed, not trusted" }),
          el("div", { className: "row-key mono", text: id.public_key }),
        ]),
        button("Copy key", () => copyText(id.public_key)),
        button(id.trusted ? "Remove trust" : "Mark trusted", () => setTrust(id.public_key, !id.trusted)),
      ]),
    );
  }
}

async function setTrust(publicKey, trusted) {
  clearMessage();
  await guarded(async () => {
    await api("identities/trust", { public_key: publicKey, trusted });
    await loadIdentities();
  });
}

async function createIdentity() {
  clearMessage();
  await guarded(async () => {
    const answer = await api("identities/create", {});
    say("Identity created. Only the public key is displayed; private key backup remains a separate offline responsibility.");
    await writeClipboard(answer.public_key);
    if (state.view === "identities") await loadIdentities();
  });
}
