import assert from 'node:assert/strict';
import { waitFor } from './start.mjs';

export default (win) => [
  [
    'game manager: "Çalıştır" answers 200 through the program\'s HTTP fetch',
    async () => {
      await win.goto('/gamemanager?p=1');
      // Opening the project puts it on "Genel": pick "API" once it is open.
      await waitFor(async () => {
        await win.js('[...document.querySelectorAll(".gm .tabbtn")].find((b) => b.textContent.trim() === "API")?.click(); return true;');
        return win.js('return document.querySelector(".gm .tabbtn.on")?.textContent.trim() === "API" && [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Çalıştır");');
      }, 20000, 'the API tab');
      await win.click('button', { text: 'Çalıştır' });
      await win.find('.tag.good', { text: '200' });
      assert.ok(await win.js('return document.querySelector(".answer").textContent.includes(\'"valid": true\');'));
      await win.screenshot('gamemanager-api');
    },
  ],
];
