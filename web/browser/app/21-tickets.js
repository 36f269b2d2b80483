// Tickets: asked for when a cover comes into view or on export, never
// taken on trust once they may have expired.

// Tickets live 15 minutes and the server keeps the newest 256, so a link
// older than this, or one from a listing too long for the table, is asked
// for again before use.
const TICKET_REUSE_MS = 10 * 60 * 1000;
const LISTING_TICKETS_KEPT = 128;
const MAX_TICKETS_PER_CALL = 64;

const coverLinks = new Map(); // hash -> { url, at }
const coverWanted = new Map(); // hash -> the images waiting for it
let coverTimer = 0;

const coverObserver = new IntersectionObserver(
  (entries) => {
    for (const e of entries) {
      if (!e.isIntersecting) continue;
      coverObserver.unobserve(e.target);
      wantCover(e.target);
    }
  },
  { rootMargin: "200px 0px" },
);

// A link from the listing is used while its ticket surely still stands.
function listingCover(hash) {
  const objects = (state.library && state.library.objects) || [];
  if (objects.length > LISTING_TICKETS_KEPT || Date.now() - state.listedAt > TICKET_REUSE_MS) return "";
  const item = objects.find((i) => i.object.hash === hash);
  return (item && item.cover_url) || "";
}

function wantCover(img) {
  const hash = img.dataset.hash;
  const known = coverLinks.get(hash);
  const url = known && Date.now() - known.at < TICKET_REUSE_MS ? known.url : img.dataset.retried ? "" : listingCover(hash);
  if (url) {
    img.src = url;
    return;
  }
  if (!coverWanted.has(hash)) coverWanted.set(hash, []);
  coverWanted.get(hash).push(img);
  clearTimeout(coverTimer);
  coverTimer = setTimeout(fetchCovers, 30);
}

async function fetchCovers() {
  const hashes = Array.from(coverWanted.keys()).slice(0, MAX_TICKETS_PER_CALL);
  const waiting = hashes.map((h) => [h, coverWanted.get(h)]);
  for (const h of hashes) coverWanted.delete(h);
  if (coverWanted.size > 0) coverTimer = setTimeout(fetchCovers, 0);
  let links = {};
  try {
    links = (await api("tickets", { kind: "cover", hashes })).tickets || {};
  } catch (e) {
    links = {};
  }
  const at = Date.now();
  for (const [hash, images] of waiting) {
    const url = links[hash];
    if (url) coverLinks.set(hash, { url, at });
    for (const img of images) {
      if (url) img.src = url;
      else markCoverMissing(img);
    }
  }
}

// An expired or evicted ticket is asked for once more; after that the
// tile shows an empty cover box instead of a broken image.
function coverFailed(img) {
  const hash = img.dataset.hash;
  coverLinks.delete(hash);
  if (img.dataset.retried) {
    markCoverMissing(img);
    return;
  }
  img.dataset.retried = "1";
  img.removeAttribute("src");
  wantCover(img);
}

function markCoverMissing(img) {
  img.removeAttribute("src");
  img.classList.add("missing");
}

async function ticketFor(kind, hash) {
  const answer = await api("tickets", { kind, hashes: [hash] });
  const url = answer.tickets && answer.tickets[hash];
  if (!url) throw new APIError("NOT_FOUND", "object not found");
  return url;
}

// Exports through a fresh ticket, fetched here so that a failure becomes
// the message line, never an error page or a saved error body.
async function exportObject(hash) {
  await guarded(async () => {
    const response = await fetch(await ticketFor("export", hash), { credentials: "same-origin" });
    if (!response.ok) {
      let error = {};
      try {
        error = (await response.json()).error || {};
      } catch (e) {
        error = {};
      }
      throw new APIError(error.code || "OPERATION_FAILED", error.message || "Operation failed.");
    }
    const disposition = /filename="([^"]+)"/.exec(response.headers.get("Content-Disposition") || "");
    const link = el("a", { attrs: { download: disposition ? disposition[1] : "cartridge.zul.png" } });
    link.href = URL.createObjectURL(await response.blob());
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  });
}
