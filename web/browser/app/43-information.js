// The information view: what the manifest declares and what was observed.

function renderInformation() {
  const has = !!state.current;
  show($("information-empty"), !has);
  show($("information-body"), has);
  if (!has) return;
  const r = state.current;
  const o = r.object;
  const m = r.manifest || {};
  const declared = (key) => (m[key] === undefined || m[key] === null ? "Not declared" : String(m[key]));
  fillFacts($("declared-rows"), [
    ["Title", declared("title")],
    ["Name", declared("name")],
    ["Description", declared("description")],
    ["Author", declared("author")],
    ["Profile", declared("profile")],
    ["Type", declared("type")],
    ["Edition", declared("version")],
    ["Protocol", declared("protocol")],
    ["Format", declared("format")],
    ["Creation date", declared("created_at")],
    ["Licence", declared("license")],
    ["Entry point", declared("entrypoint")],
  ]);
  fillFacts($("observed-rows"), [
    ["State", r.state],
    ["Public key", o.public_key || "Unsigned"],
    ["H_png", o.hash],
    ["Canonical manifest SHA-256", o.manifest_sha256],
    ["Cartridge bytes", String(o.size)],
    ["ZIP bytes", String(r.zip_size)],
    ["Expanded resource bytes", String(r.expanded_size)],
    ["Resource files", String(r.file_count)],
    ["Origin location", r.location || "Local library"],
    [
      "Verification",
      o.verified ? "Structure, integrity, and Ed25519 signature valid" : "Unsigned; no authenticity claim",
    ],
  ]);
  $("raw-manifest").textContent = r.raw_manifest || "";
}

function fillFacts(body, rows) {
  clear(body);
  for (const [name, value] of rows) {
    body.append(el("tr", {}, [el("th", { text: name, attrs: { scope: "row" } }), el("td", { className: "mono", text: value })]));
  }
}
