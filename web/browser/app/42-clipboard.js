// Copying identifiers, only ever after the user's action.

async function writeClipboard(text) {
  if (!navigator.clipboard || !text) return false;
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    return false;
  }
}

async function copyText(text) {
  if (await writeClipboard(text)) say("Copied to the clipboard after your action.");
  else say("Clipboard access is unavailable. Select and copy the identifier manually.");
}
