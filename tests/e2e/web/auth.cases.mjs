// Signing in, the second step and the locked account, in the browser.
import assert from 'node:assert/strict';

export default ({ page, api, control, requests, freshPage, signIn, screenshot }) => [
  [
    'against the local stand-in the sign-in screen names the demo account, which signs in',
    async () => {
      const p = await freshPage('/login');
      const demo = p.locator('[data-demo]');
      await demo.waitFor();
      assert.equal((await demo.locator('b').allTextContents()).join(' '), 'demo demo-pass');
      await screenshot(p, 'login-demo');
      await signIn(p, 'demo', 'demo-pass');
      await p.waitForURL((u) => u.pathname !== '/login');
      await p.close();
    },
  ],
  [
    'sign in with two-step verification, web sections, search, sign out',
    async () => {
      const p = await freshPage('/storage/notes?sort=az');
      await signIn(p, 'ayse', 'wrong');
      await p.getByText('Kullanıcı adı veya şifre hatalı').waitFor();
      await screenshot(p, 'login-wrong-password');
      await p.fill('input[name=password]', 'ayse-pass');
      await p.click('button[type=submit]');
      await p.waitForURL(/\/verify\?method=2fa/);
      await p.fill('input[name=code]', '000000');
      await p.click('button[type=submit]');
      await p.getByText('Kod hatalı').waitFor();
      await screenshot(p, 'verify-wrong-code');
      await p.fill('input[name=code]', ' 123456 ');
      await p.click('button[type=submit]');
      await p.waitForURL(/\/storage\/notes\?sort=az$/);
      await p.getByText('ayse', { exact: true }).waitFor();
      const seen = await requests();
      const login = seen.find((r) => r.path === '/api/auth/login' && r.body.includes('ayse-pass'));
      assert.match(JSON.parse(login.body).deviceName, /^Chrome · Linux$/);
      assert.ok(seen.some((r) => r.method === 'POST' && r.path === '/api/notes/visit'));
      const sections = await p.locator('.topbar .sections button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')));
      assert.deepEqual(sections, ['Ana Sayfa', 'Paylaşım', 'Depolama', 'Sunucu', 'Medya', 'Community', 'Game Manager']);
      await p.goto(`${page}/server/ssh`);
      await p.waitForURL(/\/home$/);
      await p.getByText('Admin', { exact: true }).waitFor();
      // A file the demo account shares with ayse, for the search's shared group.
      const shared = await (await control('/__test/storage/file', { username: 'demo', name: 'Sunum notları.pdf', size: 10 })).json();
      const share = await fetch(`${api}/api/friend-shares`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: 'Bearer tok-1' },
        body: JSON.stringify({ itemType: 'file', fileId: shared.id, friendIds: [2], canView: true, canDownload: true }),
      });
      assert.equal(share.status, 200);
      await p.fill('.search input', 'notlar');
      await p.locator('.results .hit').first().getByText('Notlarım').waitFor();
      await p.locator('.results').getByText('Notlar-özet.txt').waitFor();
      await p.locator('.results').getByText('Sunum notları.pdf').waitFor();
      await screenshot(p, 'search');
      await p.fill('.search input', 'PAYLASİM');
      await p.locator('.results .hit').first().getByText('Dosya Paylaşım').waitFor();
      await p.keyboard.press('Enter');
      await p.waitForURL(/\/sharing\/files$/);
      await p.getByRole('button', { name: 'Oturumu kapat' }).click();
      await p.getByRole('link', { name: 'Giriş', exact: true }).waitFor();
      await p.close();
    },
  ],
  [
    'a frozen account shows the locked screen until it is lifted',
    async () => {
      const p = await freshPage();
      await signIn(p, 'demo', 'demo-pass');
      await p.waitForURL(/\/home$/);
      await p.getByText('demo', { exact: true }).waitFor();
      await control('/__test/auth/freeze', { username: 'demo', reason: 'account_frozen', message: 'Unauthorized' });
      await p.reload();
      await p.waitForURL(/\/locked$/);
      await p.getByRole('heading', { name: 'Hesabın donduruldu' }).waitFor();
      assert.equal(await p.locator('.reason').count(), 0);
      await screenshot(p, 'locked');
      await control('/__test/auth/freeze', { username: 'demo', reason: null });
      await p.getByRole('button', { name: 'Tekrar dene' }).click();
      await p.waitForURL(/\/home$/);
      await p.close();
    },
  ],
];
