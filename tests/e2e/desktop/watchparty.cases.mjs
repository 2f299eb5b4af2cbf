import assert from 'node:assert/strict';
import { waitFor } from './start.mjs';

export default (win) => [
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
];
