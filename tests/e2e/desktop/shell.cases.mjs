import assert from 'node:assert/strict';
import { waitFor } from './start.mjs';
import { spawnSync } from 'node:child_process';
import os from 'node:os';

export default (win, { program }) => [
  [
    'the page detects the shell and gets app_platform through the real bridge',
    async () => {
      assert.equal(await win.js('return await window.__OMNIDESK__.invoke("app_platform");'), 'linux-x86_64');
      await win.find('[title^="Uygulamadan çık"]');
      assert.equal(await win.js('return document.body.textContent.includes("Uygulamayı indir");'), false);
    },
  ],
  [
    'sign in against the stand-in and open a desktop-only screen',
    async () => {
      await win.signIn('demo', 'demo-pass');
      await win.goto('/server/ssh');
      await win.waitText('Yeni Bağlantı');
      assert.ok((await win.requests()).some((r) => r.path === '/api/auth/login'));
      await win.screenshot('ssh');
    },
  ],
  [
    'the account page lists this program by the machine\'s name and Linux, with its sign-up and last sign-in dates',
    async () => {
      const login = (await win.requests()).find((r) => r.path === '/api/auth/login');
      const sent = JSON.parse(login.body);
      assert.deepEqual([sent.deviceName, sent.platform], [os.hostname(), 'linux']);
      await win.goto('/profile');
      await win.click('[role="tab"]', { text: 'Cihazlarım' });
      const own = () => win.js(`return [...document.querySelectorAll('.row')].find((r) => r.textContent.includes('Kendi oturumun dondurulamaz'))?.textContent ?? '';`);
      await waitFor(async () => (await own()).includes(`Linux · ${os.hostname()}`), 20000, 'this device in the list');
      assert.ok(!(await own()).includes('Web'), await own());
      const side = await win.js(`const dl = document.querySelector('dl');
        return Object.fromEntries([...dl.querySelectorAll('dt')].map((dt) => [dt.textContent.trim(), dt.nextElementSibling.textContent.trim()]));`);
      assert.notEqual(side['Katılım'], '—');
      assert.notEqual(side['Son giriş'], '—');
      await win.screenshot('profile-devices');
    },
  ],
  [
    'a second start with mirola://share/abc routes the running page to /share/abc',
    async () => {
      const r = spawnSync(program, ['mirola://share/abc'], { env: win.env, timeout: 20000 });
      assert.equal(r.status, 0);
      // No share "abc" exists at the stand-in: the public page says so.
      await win.waitText('Dosya bulunamadı ya da paylaşım süresi dolmuş.');
      assert.equal(await win.js('return location.pathname;'), '/share/abc');
    },
  ],
];
export const options = { signedIn: false };
