import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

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
