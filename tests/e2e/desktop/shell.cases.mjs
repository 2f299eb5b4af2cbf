import assert from 'node:assert/strict';
import { shownElement, waitFor } from './start.mjs';
import { webProcesses } from './window.mjs';
import { spawnSync } from 'node:child_process';
import os from 'node:os';

export default (win, { program }) => {
  // What the user sees after the web process of the program `pid` ended;
  // `before` is the number of requests the stand-in had seen by then.
  async function seeItBack(pid, before) {
        const notice = 'Sayfa beklenmedik biçimde kapandı ve yeniden yüklendi. Eşitleme arka planda sürüyor.';
        const shown = (role, name) => shownElement(pid, role, name, { env: win.env });
        await waitFor(() => shown('label', notice), 30000, 'the notice above the page');
        // The page is back, signed in: the old one is gone with its process, and the new one asks the platform.
        const asked = async () => (await win.requests()).slice(before).some((r) => r.path.startsWith('/api/'));
        await waitFor(asked, 60000, 'the page asking the platform again').catch(async (e) => {
          const [xid] = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' }).stdout.trim().split('\n');
          const g = Object.fromEntries(spawnSync('xdotool', ['getwindowgeometry', '--shell', xid], { encoding: 'utf8' }).stdout.trim().split('\n').map((l) => l.split('=')));
          await win.screenshot('web-process-not-back', [g.X, g.Y, g.WIDTH, g.HEIGHT].map(Number));
          throw e;
        });
        assert.ok(webProcesses(pid).length, 'a new web process');
        // The program itself went on: the same process draws the notice and serves the new page.
        assert.ok(process.kill(pid, 0));
        const [xid] = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' }).stdout.trim().split('\n');
        for (const [w, h] of [[800, 600], [1920, 1080]]) {
          spawnSync('xdotool', ['windowsize', '--sync', xid, String(w), String(h)], { timeout: 20000 });
          spawnSync('sleep', ['1']);
          const geometry = spawnSync('xdotool', ['getwindowgeometry', '--shell', xid], { encoding: 'utf8' }).stdout;
          const g = Object.fromEntries(geometry.trim().split('\n').map((l) => l.split('=')));
          await win.screenshot(`web-process-ended-${w}x${h}`, [g.X, g.Y, g.WIDTH, g.HEIGHT].map(Number));
        }
  }

  return [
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
  [
    // Last in its window: WebKitWebDriver ends its session with the web process,
    // so what follows is seen as assistive technology and the stand-in see it.
    'a web process that ends on its own: the window says so in Turkish, loads the screen it showed again and the program goes on',
    async () => {
      await win.goto('/storage/files');
      await win.find('[data-upload]');
      const pid = win.programPid();
      const web = webProcesses(pid);
      assert.ok(web.length, `no web process below ${pid}`);
      const before = (await win.requests()).length;
      for (const p of web) process.kill(p, 'SIGKILL');
      try {
        await seeItBack(pid, before);
        // The new page is the screen the user was on (the file manager asks
        // for its folder tree), not the start page nor the link of the start
        // before (mirola://share/abc).
        const since = async () => (await win.requests()).slice(before).map((r) => r.path);
        await waitFor(async () => (await since()).includes('/api/storage/folders/all'), 30000, 'the file manager asking for its folders');
        assert.ok(!(await since()).some((p) => p.includes('/abc')), JSON.stringify(await since()));
      } finally {
        // The driver lost its session with the web process and cannot end the program.
        process.kill(pid, 'SIGTERM');
      }
    },
  ],

];
};
export const options = { signedIn: false };
