import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { waitFor } from './start.mjs';

export default (win, { program }) => [
  [
    'watch party: the host picks an audio file; without media components the notice takes the player\'s place',
    async () => {
      await win.control('/__test/storage/file', { username: 'demo', name: 'ses.wav', contentType: 'audio/wav', base64: 'UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAEAfAAABAAgAZGF0YQAAAAA=' });
      await win.goto('/media/watch-party');
      await win.click('button', { text: 'Yeni Oda' });
      await win.fill('[data-name]', 'Pencere');
      await win.click('[data-create]');
      await win.waitText('Henüz video seçilmedi.');
      await win.click('[data-pick]');
      await waitFor(() => win.js('const e = [...document.querySelectorAll("[data-item]")].find((x) => x.textContent.includes("ses.wav")); e?.click(); return Boolean(e);'), 20000, 'the file in the picker');
      await win.waitText('🎞 ses.wav');
      await win.waitText('Video/ses oynatma için sistem bileşenleri eksik');
      assert.equal(await win.js('return document.querySelectorAll("video").length;'), 0);
      await win.screenshot('watchparty-room');
      await win.click('button', { text: 'Geri' });
      await win.click('[data-close]');
      await win.waitText('Henüz oda açmadın.');
    },
  ],
  [
    'watch party: a link started by another program shows the room and joins only on "Katıl"',
    async () => {
      const made = await fetch(`${win.api}/api/watchparty/rooms`, {
        method: 'POST',
        headers: { authorization: 'Bearer tok-4', 'content-type': 'application/json' },
        body: JSON.stringify({ name: 'Davetli Oda', requireApproval: false }),
      });
      const { shortCode } = await made.json();
      const joins = async () => (await win.requests()).filter((r) => r.method === 'POST' && r.path.endsWith(`/by-code/${shortCode}/join`));
      const second = spawnSync(program, [`mirola://watch/${shortCode}`], { env: win.env, timeout: 20000 });
      assert.equal(second.status, 0, String(second.stderr));
      await win.find('[data-state="ask"]');
      await win.waitText('Davetli Oda');
      await new Promise((r) => setTimeout(r, 1000));
      assert.deepEqual(await joins(), []);
      await win.click('button', { text: 'Katıl' });
      await waitFor(async () => (await joins()).length === 1, 20000, 'the join after Katıl');
      await waitFor(() => win.js('return !document.querySelector("[data-state=ask]");'), 20000, 'the room after joining');
      await win.click('button', { text: 'Geri' });
    },
  ],
];
