// Every screen as the keyboard and assistive technology meet it: each route
// of the navigation tree, the sign-in screens and the profile, with the
// accessibility rules of axe.mjs; and the storage screen worked by keys alone.
import assert from 'node:assert/strict';
import { NAVIGATION } from '../../../web/shell/navigation.js';
import { checkAccessibility } from './axe.mjs';

export const options = { desktop: true };

const SCREENS = [...NAVIGATION.flatMap((s) => s.children.map((c) => c.path)), '/profile', '/assistant'];
const GUEST = ['/login', '/register', '/forgot'];

// The two window sizes the dialogs are looked at in.
const SIZES = [
  [800, 600],
  [1920, 1080],
];
// The window sizes every screen is looked at in.
const SCREEN_SIZES = [
  [1280, 800],
  [800, 600],
];
// Screenshots of the page as it is now at each size, named `name-WxH`.
async function atSizes(p, screenshot, name) {
  const before = p.viewportSize();
  for (const [width, height] of SIZES) {
    await p.setViewportSize({ width, height });
    await screenshot(p, `${name}-${width}x${height}`);
  }
  await p.setViewportSize(before);
}

// The name of what has the focus, as a screen reader would read it first.
const focused = (p) =>
  p.evaluate(() => {
    const e = document.activeElement;
    return (e.getAttribute('aria-label') || e.dataset.item || e.textContent || e.value || '').trim();
  });

export default ({ page, control, freshPage, signedInPage, screenshot }) => [
  [
    'the sign-in screens name every field and start in the first one',
    async () => {
      const p = await freshPage('/login');
      for (const at of GUEST) {
        await p.goto(page + at);
        await p.locator('.auth-card input').first().waitFor();
        assert.equal(await p.evaluate(() => document.activeElement === document.querySelector('.auth-card input')), true, at);
        await checkAccessibility(p, at);
      }
      await p.close();
    },
  ],
  [
    'every screen of the navigation tree keeps the name, role and dialog rules at 1280x800 and 800x600',
    async () => {
      const p = await signedInPage('/home');
      for (const [width, height] of SCREEN_SIZES) {
        await p.setViewportSize({ width, height });
        for (const at of SCREENS) {
          await p.goto(page + at);
          await p.locator('.topbar').waitFor();
          await p.waitForLoadState('networkidle');
          // The screenshot checks the accessibility rules too.
          await screenshot(p, `screen${at.replaceAll('/', '-')}-${width}x${height}`);
        }
      }
      await p.close();
    },
  ],
  [
    'storage by keys alone: Tab to a tile, its menu, rename with the base name selected, a question, and back',
    async () => {
      const p = await signedInPage('/home');
      await control('/__test/storage/file', { username: 'demo', name: 'rapor.pdf', contentType: 'application/pdf', base64: Buffer.from('%PDF-1.4\n').toString('base64') });
      await p.goto(`${page}/storage/files`);
      const tile = p.locator('[data-item="rapor.pdf"]');
      await tile.waitFor();
      let presses = 0;
      while ((await p.evaluate(() => document.activeElement.dataset.item)) !== 'rapor.pdf') {
        assert.ok(++presses < 60, `Tab reached no tile: at "${await focused(p)}"`);
        await p.keyboard.press('Tab');
      }
      // The folder tree: one row in the Tab order, the arrows move in it.
      await p.locator('[role=treeitem][aria-label="Ana Klasör"]').focus();
      await p.keyboard.press('End');
      await atSizes(p, screenshot, 'tree');
      await tile.focus();
      await p.keyboard.press('Shift+F10');
      await p.locator('.ctx').waitFor();
      assert.equal(await p.evaluate(() => document.activeElement.getAttribute('role')), 'menuitem');
      let steps = 0;
      while ((await focused(p)) !== 'Yeniden Adlandır') {
        assert.ok(++steps < 20, 'no Yeniden Adlandır in the menu');
        await p.keyboard.press('ArrowDown');
      }
      await p.keyboard.press('Enter');
      const field = p.locator('.dlg input');
      await field.waitFor();
      assert.deepEqual(await field.evaluate((e) => [e === document.activeElement, e.value.slice(e.selectionStart, e.selectionEnd)]), [true, 'rapor']);
      assert.equal(await p.locator('.sv__main').evaluate((e) => Boolean(e.closest('[inert]'))), true, 'the screen behind the dialog is inert');
      await atSizes(p, screenshot, 'rename');
      await p.keyboard.type('özet');
      await p.keyboard.press('Enter');
      await p.locator('[data-item="özet.pdf"]').waitFor();
      assert.equal(await p.evaluate(() => document.activeElement.classList.contains('sv__tile')), true, 'the focus went back to the tile');
      await p.locator('[data-item="özet.pdf"]').focus();
      await p.keyboard.press('ContextMenu');
      await p.locator('.ctx').waitFor();
      await atSizes(p, screenshot, 'menu');
      await p.keyboard.press('End');
      await p.keyboard.press('Enter');
      await p.locator('.dlg[role=alertdialog]').waitFor();
      assert.equal(await focused(p), 'Vazgeç', 'a destructive question starts on Vazgeç');
      await atSizes(p, screenshot, 'confirm');
      await p.keyboard.press('Escape');
      await p.locator('.dlg').waitFor({ state: 'detached' });
      assert.equal(await p.evaluate(() => document.querySelectorAll('[inert]').length), 0);
      await p.close();
    },
  ],
  [
    'the media-components notice is a dialog: focus on its default button, Tab stays inside, Escape is "Daha sonra"',
    async () => {
      const missing = { ok: false, missing: ['gstreamer1.0-libav'], distro: 'debian', install_cmd: 'sudo apt-get install gstreamer1.0-libav', can_install: true };
      const p = await freshPage('/home', { desktop: true, commands: { sysdeps_check: missing } });
      const box = p.locator('.dlg[role=dialog]');
      await box.waitFor();
      assert.equal(await box.getAttribute('aria-modal'), 'true');
      assert.equal(await focused(p), 'Şimdi Kur');
      for (let i = 0; i < 3; i++) {
        await p.keyboard.press('Tab');
        assert.equal(await box.evaluate((b) => b.contains(document.activeElement)), true, 'Tab stays in the dialog');
      }
      assert.equal(await p.locator('.topbar').evaluate((e) => Boolean(e.closest('[inert]'))), true, 'the shell behind is inert');
      await atSizes(p, screenshot, 'sysdeps');
      await p.keyboard.press('Escape');
      await box.waitFor({ state: 'detached' });
      await p.close();
    },
  ],
];
