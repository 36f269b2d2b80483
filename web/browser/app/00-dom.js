// Building the page. Everything the script shows comes from the local API;
// text from cartridges and the library is only ever inserted with
// textContent (el), never parsed as markup into this page, and publication
// pages are shown in a frame sandboxed with no permissions at all
// (31-reader.js). The one markup parsed is a preview's new build of its
// page, by the frame's own parser and into the frame's page (60-preview.js).

const $ = (id) => document.getElementById(id);

function el(tag, options, children) {
  const node = document.createElement(tag);
  const o = options || {};
  if (o.text !== undefined) node.textContent = o.text;
  if (o.className) node.className = o.className;
  if (o.attrs) {
    for (const [name, value] of Object.entries(o.attrs)) node.setAttribute(name, value);
  }
  if (o.onClick) node.addEventListener("click", o.onClick);
  for (const child of children || []) {
    if (child !== null && child !== undefined) node.append(child);
  }
  return node;
}

function button(label, onClick, className) {
  return el("button", { text: label, className, attrs: { type: "button" }, onClick });
}

function clear(node) {
  node.replaceChildren();
}

function show(node, visible) {
  node.hidden = !visible;
}
