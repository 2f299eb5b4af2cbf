// The main screens at the window widths of daily use (half a laptop screen
// up to a small desktop window), signed in as the demo account inside the
// desktop program: every top-bar control lies inside the window, no screen
// scrolls sideways.
import assert from 'node:assert/strict';

export const options = {
  desktop: true,
  commands: {
    sync_status: { state: 'idle', queued: 0, transferring: null, lastSyncAt: null, error: null },
    sync_conflicts: [],
    sync_default_mirror_root: '/home/omni/MirolaSync',
    sync_local_path: null,
  },
};

const WIDTHS = [700, 900, 1100];
const SCREENS = [
  ['home', '/home'],
  ['files', '/storage/files'],
  ['notes', '/storage/notes'],
  ['sync', '/storage/sync'],
  ['ssh', '/server/ssh'],
  ['database', '/server/database'],
  ['mail', '/server/mail'],
  ['profile', '/profile'],
];

// What lies outside the window: top-bar controls by name, and the page or
// the content area when it is wider than its box.
const outside = (p) =>
  p.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const name = (el) => el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent.trim();
    const controls = [...document.querySelectorAll('.topbar button, .topbar a, .topbar input')].filter((el) => el.getClientRects().length);
    const out = controls.filter((el) => {
      const r = el.getBoundingClientRect();
      return r.left < 0 || r.right > width + 0.5;
    });
    const wide = [document.documentElement, document.querySelector('.content')].filter((el) => el && el.scrollWidth > el.clientWidth + 1);
    return [...out.map(name), ...wide.map((el) => `${el.className || el.tagName} ${el.scrollWidth} > ${el.clientWidth}`)];
  });

export default ({ page, signedInPage, screenshot }) => [
  [
    'at 700, 900 and 1100 px every top-bar control is inside the window and no screen scrolls sideways',
    async () => {
      const p = await signedInPage('/home');
      for (const width of WIDTHS) {
        await p.setViewportSize({ width, height: 760 });
        for (const [name, path] of SCREENS) {
          await p.goto(page + path);
          await p.locator('.topbar').waitFor();
          await p.waitForLoadState('networkidle');
          assert.deepEqual(await outside(p), [], `${path} at ${width} px`);
          await screenshot(p, `${width}-${name}`);
        }
      }
      await p.close();
    },
  ],
  [
    'in a narrow window the search opens over the bar from its button and from Ctrl+K, and finds a screen',
    async () => {
      const p = await signedInPage('/home');
      await p.setViewportSize({ width: 700, height: 760 });
      assert.equal(await p.locator('.topbar input[aria-label="Sayfa ara"]').isVisible(), false);
      await p.getByRole('button', { name: 'Sayfa ara' }).click();
      await p.keyboard.type('not');
      await p.getByRole('button', { name: /Notlarım/ }).waitFor();
      assert.deepEqual(await outside(p), []);
      await screenshot(p, '700-search');
      await p.keyboard.press('Enter');
      await p.waitForURL(/\/storage\/notes$/);
      await p.locator('.topbar input[aria-label="Sayfa ara"]').waitFor({ state: 'hidden' });
      await p.keyboard.press('Control+k');
      await p.locator('.topbar input[aria-label="Sayfa ara"]').waitFor();
      await p.close();
    },
  ],
];
