// How sizes and addresses are written for people.

function formatBytes(n) {
  const bytes = Number(n) || 0;
  if (bytes < 1024) return Math.trunc(bytes) + " B";
  if (bytes < 1048576) return (bytes / 1024).toFixed(1) + " KiB";
  return (bytes / 1048576).toFixed(2) + " MiB";
}

function hashAddress(hash) {
  return "zul://sha256/" + hash;
}

function keyOrUnsigned(object) {
  return object.public_key || "Unsigned local cartridge";
}
