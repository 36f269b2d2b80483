// Checking the open publication for a newer edition.

const UNREACHABLE = ["NETWORK_ERROR", "TIMEOUT", "TLS_ERROR", "NETWORK_POLICY", "NO_KNOWN_SOURCE", "CANCELED"];

function updateOutcome(before, result) {
  const version = String(result.object.version);
  if (result.object.hash !== before.object.hash) {
    return { text: "A newer edition was found: version " + version + " is now open.", kind: "success" };
  }
  if (result.offline) {
    return { text: "Offline mode is on, so no update was attempted. Version " + version + " stays open.", kind: "info" };
  }
  if (result.uri.startsWith("zul://sha256/")) {
    return {
      text: "This address names one fixed edition by its hash, so it has no newer edition. Open the publication by its domain address to check for one.",
      kind: "info",
    };
  }
  return { text: "No newer edition was found: the publication's source still offers version " + version + ".", kind: "success" };
}

function updateFailure(e) {
  const code = e.code || "OPERATION_FAILED";
  if (code === "OFFLINE_MISS") return "Offline mode is on, so no update was attempted. (OFFLINE_MISS)";
  if (UNREACHABLE.includes(code)) return "The publication's source could not be reached; nothing changed. " + errorText(e);
  return "The update check failed; nothing changed. " + errorText(e);
}

async function checkUpdate() {
  const before = state.current;
  if (!before || state.opening) return;
  setOpening(true, "Checking " + before.uri + " for a newer edition…");
  let outcome;
  try {
    const result = await requestOpen(before.uri, true);
    outcome = updateOutcome(before, result);
    if (result.object.hash !== before.object.hash) await showReader(result);
    else state.current = result;
  } catch (e) {
    outcome = { text: updateFailure(e), kind: "error" };
  } finally {
    setOpening(false);
  }
  say(outcome.text, outcome.kind);
  if (state.view === "versions") await guarded(loadVersions);
}
