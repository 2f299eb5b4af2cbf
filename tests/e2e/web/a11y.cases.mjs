// Every screen as the keyboard and assistive technology meet it: each route
// of the navigation tree, the sign-in screens and the profile, with the
// accessibility rules of axe.mjs; and the storage screen worked by keys alone.
import assert from 'node:assert/strict';
import { NAVIGATION } from '../../../web/shell/navigation.js';
import { checkAccessibility } from './axe.mjs';

export const options = { desktop: true };

const SCREENS = [...NAVIGATION.flatMap((s) => s.children.map((c) => c.path)), '/profile', '/assistant'];
const GUEST = ['/login', '/register', '/forgot'];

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
    'every screen of the navigation tree keeps the name, role and dialog rules',
    async () => {
      const p = await signedInPage('/home');
      for (const at of SCREENS) {
        await p.goto(page + at);
        await p.locator('.topbar').waitFor();
        await p.waitForLoadState('networkidle');
        await checkAccessibility(p, at);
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
      await screenshot(p, 'a11y-rename');
      await p.keyboard.type('özet');
      await p.keyboard.press('Enter');
      await p.locator('[data-item="özet.pdf"]').waitFor();
      assert.equal(await p.evaluate(() => document.activeElement.classList.contains('sv__tile')), true, 'the focus went back to the tile');
      await p.locator('[data-item="özet.pdf"]').focus();
      await p.keyboard.press('ContextMenu');
      await p.locator('.ctx').waitFor();
      await p.keyboard.press('End');
      await p.keyboard.press('Enter');
      await p.locator('.dlg[role=alertdialog]').waitFor();
      assert.equal(await focused(p), 'Vazgeç', 'a destructive question starts on Vazgeç');
      await screenshot(p, 'a11y-confirm');
      await p.keyboard.press('Escape');
      await p.locator('.dlg').waitFor({ state: 'detached' });
      assert.equal(await p.evaluate(() => document.querySelectorAll('[inert]').length), 0);
      await p.close();
    },
  ],
];
