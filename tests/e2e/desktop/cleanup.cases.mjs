import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { processesBelow, running } from './window.mjs';

// The window's own clean-up, while the page keeps its storage busy: what the
// web process still writes on its way out must not make the removal of the
// home folder fail, nor end the suite.
export default (win) => [
  [
    'closing the window while the page writes its storage ends the program with its web processes and removes the home folder',
    async () => {
      await win.js(
        `const chunk = 'x'.repeat(64 * 1024);
         let n = 0;
         setInterval(() => {
           localStorage.setItem('filler-' + (n++ % 40), chunk + n);
           const open = indexedDB.open('filler');
           open.onupgradeneeded = () => open.result.createObjectStore('s');
           open.onsuccess = () => open.result.transaction('s', 'readwrite').objectStore('s').put(chunk + n, n % 40);
         }, 5);
         return true;`,
      );
      await new Promise((r) => setTimeout(r, 1000));
      const pid = win.programPid();
      const family = [pid, ...processesBelow(pid).map(([p]) => p)];
      await win.close();
      assert.equal(existsSync(win.env.HOME), false, 'the home folder is gone');
      assert.deepEqual(family.filter(running), [], 'every process of the program ended');
    },
  ],
];

