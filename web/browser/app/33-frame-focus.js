// The keyboard into the page frame.

// Tab passes over a frame whose page has nothing focusable, and a page
// without scripts cannot take focus itself. The box around the frame is
// the tab stop: arriving there forward hands focus into the page, where
// PageDown, Space, the arrows and End scroll it. Arriving from the page
// (Shift+Tab out of it) stays on the box, so the way back is not a trap.
function wireFrameFocus() {
  const box = $("frame-box");
  const frame = $("content-frame");
  let leftFrame = false;
  // The outline around the page while it has focus.
  window.addEventListener("blur", () => {
    setTimeout(() => {
      leftFrame = document.activeElement === frame;
      box.classList.toggle("frame-focused", leftFrame);
    }, 0);
  });
  window.addEventListener("focus", () => box.classList.remove("frame-focused"));
  document.addEventListener("focusin", (event) => {
    if (event.target !== box) leftFrame = false;
  });
  box.addEventListener("focus", (event) => {
    if (event.target !== box) return;
    if (leftFrame) {
      leftFrame = false;
      return;
    }
    if (frame.contentWindow) frame.contentWindow.focus();
  });
}
