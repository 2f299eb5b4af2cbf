// Where a context menu of `count` entries opened at (x, y) goes: 8 pixels
// inside the viewport on every side.
export const MENU_WIDTH = 190;
const ENTRY_HEIGHT = 34;
const PADDING = 12;
const MARGIN = 8;

const clamp = (v, lo, hi) => Math.max(lo, Math.min(v, hi));

export function menuPlacement(x, y, count, viewport = defaultViewport()) {
  const height = count * ENTRY_HEIGHT + PADDING;
  return {
    left: clamp(x, MARGIN, viewport.width - MENU_WIDTH - MARGIN),
    top: clamp(y, MARGIN, viewport.height - height - MARGIN),
  };
}

function defaultViewport() {
  if (typeof window === 'undefined' || !window.innerWidth) return { width: 1280, height: 800 };
  return { width: window.innerWidth, height: window.innerHeight };
}
