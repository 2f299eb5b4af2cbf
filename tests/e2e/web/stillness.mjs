// Test runs show the page without motion: transitions and animations end at
// once (and the page is told the user prefers reduced motion), so what a check
// measures or presses is the final look, never a frame of a fade or a slide.
// The script runs at document start in the browser suite and once a document
// shows its shell in the real window; the style sheet is a constructed one,
// which the page's content policy leaves alone.
export const STILLNESS = `(() => {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync('*, *::before, *::after { transition-duration: 0s !important; transition-delay: 0s !important;' +
    ' animation-duration: 0s !important; animation-delay: 0s !important; scroll-behavior: auto !important; }');
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
})();`;

// Resolves once the page holds still: its finite animations have ended and no
// element faded by script (a tooltip's opacity steps) changes between frames.
export const SETTLE = `(async () => {
  await Promise.all(document.getAnimations()
    .filter((a) => a.effect && a.effect.getComputedTiming().endTime !== Infinity)
    .map((a) => a.finished.catch(() => {})));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const look = () => [...document.querySelectorAll('[style*="opacity"]')].map((e) => getComputedStyle(e).opacity).join();
  for (let i = 0, last = null; i < 120; i++) {
    const now = look();
    if (now === last) return true;
    last = now;
    await frame();
    await frame();
  }
  return false;
})()`;
