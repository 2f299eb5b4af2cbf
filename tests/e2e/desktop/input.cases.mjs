import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import os from 'node:os';
import { pressAt, waitFor } from './start.mjs';

// Busy loops on every core and one more, for as long as fn runs: the machine
// as loaded as the users who met the fault had it.
async function underLoad(fn) {
  const burners = Array.from({ length: os.cpus().length + 1 }, () => spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
  try {
      return await fn();
  } finally {
    for (const b of burners) b.kill('SIGKILL');
  }
}

const HOST = 'input[placeholder="Host (örn. 1.2.3.4)"]';
const USER = 'input[placeholder="Kullanıcı"]';

export default (win) => [
  [
    'keys typed at 20 ms each and a click into the next field right after them, on a busy machine: every letter lands where it was typed',
    async () => {
      await win.goto('/server/ssh');
      await win.waitText('Yeni Bağlantı');
      const [host, user] = [await win.screenPoint(HOST), await win.screenPoint(USER)];
      const values = () => win.js('return [document.querySelector(arguments[0]).value, document.querySelector(arguments[1]).value];', HOST, USER);
      const rounds = [
        ['127.0.0.1', 'gizli123'],
        ['gizli123', 'li1233'],
        ['sunucu.example.org', 'ayşe'],
      ];
      // A Turkish keyboard, so that xdotool finds "ş" on a key of its own: a letter outside the
      // layout is typed through a key that xdotool maps for it and maps back at once, and a
      // busy window may read that key after the mapping went.
      execFileSync('setxkbmap', ['tr'], { timeout: 10000 });
      try {
        for (const [first, second] of rounds) {
          await win.js('for (const s of [arguments[0], arguments[1]]) { const e = document.querySelector(s); e.value = ""; e.dispatchEvent(new Event("input")); } return true;', HOST, USER);
          await underLoad(async () => {
            pressAt(host);
            execFileSync('xdotool', ['type', '--delay', '20', first], { timeout: 60000 });
            pressAt(user);
            execFileSync('xdotool', ['type', '--delay', '20', second], { timeout: 60000 });
            // Settled: no change for a second and a half.
            let last = null;
            let since = Date.now();
            await waitFor(async () => {
              const now = JSON.stringify(await values());
              if (now !== last) [last, since] = [now, Date.now()];
              return Date.now() - since > 1500;
            }, 60000, 'the fields to settle');
          });
          assert.deepEqual(await values(), [first, second]);
        }
      } finally {
        execFileSync('setxkbmap', ['us'], { timeout: 10000 });
      }
    },
  ],
];
