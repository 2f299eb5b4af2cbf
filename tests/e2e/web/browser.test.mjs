// Browser end-to-end: the built page in chromium against the stand-in.
import assert from 'node:assert/strict';
import { runCases, startEnvironment } from './harness.mjs';

const env = await startEnvironment();
const ctx = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });

async function freshPage() {
  await env.control('/__test/reset');
  await ctx.clearCookies();
  const p = await ctx.newPage();
  p.setDefaultTimeout(15000);
  await p.goto(`${env.page}/home`);
  await p.evaluate(() => (localStorage.clear(), sessionStorage.clear()));
  return p;
}

async function signIn(p, username, password) {
  if (!p.url().endsWith('/login')) await p.getByRole('link', { name: 'Giriş', exact: true }).click();
  await p.fill('input[name=username]', username);
  await p.fill('input[name=password]', password);
  await p.click('button[type=submit]');
}

const cases = [
  [
    'guest opens on /home without boot screen; Giriş Yap leads to /login',
    async () => {
      const p = await freshPage();
      await p.goto(`${env.page}/`);
      await p.waitForURL(/\/home$/);
      await p.getByText('Misafir 👋').waitFor();
      assert.equal(await p.getByText('Güncelleme kontrol ediliyor…').count(), 0);
      await p.goto(`${env.page}/foo`);
      await p.waitForURL(/\/home$/);
      await p.getByRole('link', { name: 'Giriş Yap' }).click();
      await p.waitForURL(/\/login$/);
      await p.getByRole('heading', { name: 'Giriş Yap' }).waitFor();
      await p.close();
    },
  ],
  [
    'sign in with two-step verification, web sections, search, sign out',
    async () => {
      const p = await freshPage();
      await p.goto(`${env.page}/storage/notes?sort=az`);
      await signIn(p, 'ayse', 'wrong');
      await p.getByText('Kullanıcı adı veya şifre hatalı').waitFor();
      await p.fill('input[name=password]', 'ayse-pass');
      await p.click('button[type=submit]');
      await p.waitForURL(/\/verify\?method=2fa/);
      await p.fill('input[name=code]', '000000');
      await p.click('button[type=submit]');
      await p.getByText('Kod hatalı').waitFor();
      await p.fill('input[name=code]', ' 123456 ');
      await p.click('button[type=submit]');
      await p.waitForURL(/\/storage\/notes\?sort=az$/);
      await p.getByText('ayse', { exact: true }).waitFor();
      const seen = await (await fetch(`${env.api}/__test/requests`)).json();
      const login = seen.find((r) => r.path === '/api/auth/login' && r.body.includes('ayse-pass'));
      assert.match(JSON.parse(login.body).deviceName, /^Chrome · Linux$/);
      assert.ok(seen.some((r) => r.method === 'POST' && r.path === '/api/notes/visit'));
      const sections = await p.locator('.topbar .sections button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')));
      assert.deepEqual(sections, ['Ana Sayfa', 'Paylaşım', 'Depolama', 'Sunucu', 'Medya', 'Community', 'Game Manager']);
      await p.goto(`${env.page}/server/ssh`);
      await p.waitForURL(/\/home$/);
      await p.getByText('Admin', { exact: true }).waitFor();
      await p.fill('.search input', 'notlar');
      await p.locator('.results .hit').first().getByText('Notlarım').waitFor();
      await p.locator('.results').getByText('Notlar-özet.txt').waitFor();
      await p.locator('.results').getByText('Sunum notları.pdf').waitFor();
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
      await env.control('/__test/auth/freeze', { username: 'demo', reason: 'account_frozen', message: 'Unauthorized' });
      await p.reload();
      await p.waitForURL(/\/locked$/);
      await p.getByRole('heading', { name: 'Hesabın donduruldu' }).waitFor();
      assert.equal(await p.locator('.reason').count(), 0);
      await env.control('/__test/auth/freeze', { username: 'demo', reason: null });
      await p.getByRole('button', { name: 'Tekrar dene' }).click();
      await p.waitForURL(/\/home$/);
      await p.close();
    },
  ],
  [
    'a switched-off section is hidden and its screens lead to /disabled',
    async () => {
      const p = await freshPage();
      await env.control('/__test/modules', { disabled: ['server', ' /storage/notes ', 'home'], message: 'Bakımda' });
      await p.goto(`${env.page}/server/mail`);
      await p.waitForURL(/\/disabled\?from=(%2F|\/)server(%2F|\/)mail$/);
      await p.getByText('Bakımda').waitFor();
      await p.getByRole('heading', { name: 'Sunucu — Mail' }).waitFor();
      const sections = await p.locator('.topbar .sections button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')));
      assert.ok(!sections.includes('Sunucu'));
      await p.close();
    },
  ],
];

const failed = await runCases(cases);
await env.stop();
process.exit(failed ? 1 : 0);
