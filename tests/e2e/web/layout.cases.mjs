// The main screens at the window widths of daily use (half a laptop screen
// up to a full desktop screen), signed in as the demo account inside the
// desktop program: every top-bar control lies inside the window, no screen
// scrolls sideways, no floating control covers a control of the screen, and
// port fields show a five-digit port whole.
import assert from 'node:assert/strict';

export const options = {
  desktop: true,
  commands: {
    sync_status: { state: 'idle', queued: 0, transferring: null, lastSyncAt: null, error: null },
    sync_conflicts: [],
    sync_default_mirror_root: '/home/omni/MirolaSync',
    sync_local_path: null,
    // A registered device, so the sync and clipboard screens show their rows.
    sync_config: { deviceId: 3, slug: 'ofis', name: 'Ofis', roots: [], mirrors: [], mirrorRoot: '/home/omni/MirolaSync', lastSeq: 0, paused: false },
    clip_settings: { autoSend: false, autoReceiveFrom: [], maxMb: 20, sendText: true, sendImage: true, sendFile: true },
    // What the program answers at once, so the screens show their content rather than a test's gap.
    net_ip_info: { ip: '127.0.0.1', city: 'Yerel', region: 'Loopback', country_name: 'Test', country_code: 'TS', latitude: 0, longitude: 0 },
    'plugin:app|version': '0.1.2',
  },
};

const WIDTHS = [700, 900, 1100, 1920];
const SCREENS = [
  ['home', '/home'],
  ['files', '/storage/files'],
  ['notes', '/storage/notes'],
  ['sync', '/storage/sync'],
  ['clipboard', '/storage/clipboard'],
  ['ssh', '/server/ssh'],
  ['database', '/server/database'],
  ['redis', '/server/redis'],
  ['network', '/tools/network'],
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

// What a floating control (the assistant's pill or edge tab) covers: the
// content's box at all, or a control of the screen, as "floating ↔ what".
const covered = (p) =>
  p.evaluate(() => {
    const visible = (el) => el.getClientRects().length && getComputedStyle(el).visibility !== 'hidden';
    const floating = [...document.querySelectorAll('.assistant-fab')].filter(visible);
    const controls = [...document.querySelectorAll('.content button, .content input, .content select, .content textarea, .content [role="switch"], .content [role="checkbox"]')]
      .filter(visible)
      .filter((el) => !el.closest('.content [inert]'));
    const name = (el) => el.getAttribute('aria-label') || el.getAttribute('title') || el.getAttribute('placeholder') || el.textContent.trim().slice(0, 30) || el.tagName;
    // A control scrolled out of the content's box is not on screen.
    const box = document.querySelector('.content').getBoundingClientRect();
    const out = [];
    for (const f of floating) {
      const a = f.getBoundingClientRect();
      if (a.left < box.right && box.left < a.right && a.top < box.bottom && box.top < a.bottom) out.push(`${name(f)} ↔ the content`);
      for (const c of controls) {
        const r = c.getBoundingClientRect();
        const b = { left: Math.max(r.left, box.left), right: Math.min(r.right, box.right), top: Math.max(r.top, box.top), bottom: Math.min(r.bottom, box.bottom) };
        if (b.right <= b.left || b.bottom <= b.top) continue;
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) out.push(`${name(f)} ↔ ${name(c)}`);
      }
    }
    return out;
  });

// The port fields of the screen that cut "65535".
const cutPorts = (p) =>
  p.evaluate(() =>
    [...document.querySelectorAll('input.port')]
      .filter((el) => el.getClientRects().length)
      .map((el) => {
        el.value = '65535';
        return el.scrollWidth > el.clientWidth ? `${el.placeholder}: ${el.scrollWidth} > ${el.clientWidth}` : '';
      })
      .filter(Boolean),
  );

export default ({ page, signedInPage, screenshot }) => [
  [
    'at 700, 900, 1100 and 1920 px every top-bar control is inside the window, no screen scrolls sideways, no floating control covers a control and ports show whole',
    async () => {
      const p = await signedInPage('/home');
      for (const width of WIDTHS) {
        await p.setViewportSize({ width, height: 760 });
        for (const [name, path] of SCREENS) {
          await p.goto(page + path);
          await p.locator('.topbar').waitFor();
          await p.waitForLoadState('networkidle');
          assert.deepEqual(await outside(p), [], `${path} at ${width} px`);
          assert.deepEqual(await covered(p), [], `${path} at ${width} px`);
          assert.deepEqual(await cutPorts(p), [], `${path} at ${width} px`);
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
