// The shell around the screens: the guest start, switched-off sections and
// the desktop program's own screens (the fake bridge in place of the host).
import assert from 'node:assert/strict';

const sectionsOf = (p) => p.locator('.topbar .sections button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')));

export default ({ page, control, requests, freshPage, signedInPage, screenshot }) => [
  [
    'guest opens on /home without boot screen; Giriş Yap leads to /login',
    async () => {
      const p = await freshPage('/');
      await p.waitForURL(/\/home$/);
      await p.getByText('Misafir 👋').waitFor();
      assert.equal(await p.getByText('Güncelleme kontrol ediliyor…').count(), 0);
      await screenshot(p, 'home-guest');
      await p.goto(`${page}/foo`);
      await p.waitForURL(/\/home$/);
      await p.getByRole('link', { name: 'Giriş Yap' }).click();
      await p.waitForURL(/\/login$/);
      await p.getByRole('heading', { name: 'Giriş Yap' }).waitFor();
      await screenshot(p, 'login');
      await p.close();
    },
  ],
  [
    'a switched-off section is hidden and its screens lead to /disabled',
    async () => {
      const p = await freshPage('/home');
      await control('/__test/modules', { disabled: ['server', ' /storage/notes ', 'home'], message: 'Bakımda' });
      await p.goto(`${page}/server/mail`);
      await p.waitForURL(/\/disabled\?from=(%2F|\/)server(%2F|\/)mail$/);
      await p.getByText('Bakımda').waitFor();
      await p.getByRole('heading', { name: 'Sunucu — Mail' }).waitFor();
      assert.ok(!(await sectionsOf(p)).includes('Sunucu'));
      await screenshot(p, 'module-disabled');
      await p.close();
    },
  ],
  [
    'desktop mode: a desktop-only screen opens in chromium, app_platform answered by the fake',
    async () => {
      const p = await signedInPage('/server/ssh', { desktop: true });
      await p.getByRole('heading', { name: 'Yeni Bağlantı' }).waitFor();
      assert.equal(new URL(p.url()).pathname, '/server/ssh');
      assert.deepEqual(await p.evaluate(() => window.__FAKE__.callsOf('app_platform').length > 0), true);
      assert.equal(await p.evaluate(() => window.__OMNIDESK__.invoke('app_platform')), 'linux-x86_64');
      assert.ok((await sectionsOf(p)).includes('Araçlar'));
      await p.locator('[title^="Uygulamadan çık"]').waitFor();
      assert.equal(await p.getByText('Uygulamayı indir').count(), 0);
      assert.ok((await requests()).some((r) => r.path === '/api/auth/login'), 'the sign-in went through the fake to the stand-in');
      await screenshot(p, 'desktop-ssh');
      await p.close();
    },
  ],
];
