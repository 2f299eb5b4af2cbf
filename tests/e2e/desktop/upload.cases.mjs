import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { blockStaging, sha256, storedHash, waitFor } from './start.mjs';

// Files the user chooses in the window are sent by the host from disk: while
// `fn` runs an upload whose bytes crossed the page in slices would fail.
async function withoutStaging(win, fn) {
  const unblock = blockStaging(win.env);
  try {
    return await fn();
  } finally {
    unblock();
  }
}

export default (win) => [
  [
    'upload: a file dropped from another program onto the file manager goes up from disk by the host, byte-exact, and stays as it was',
    async () => {
      const bytes = randomBytes(6 * 1024 * 1024 + 123);
      const name = 'bırakılan dosya.bin';
      const file = path.join(win.env.HOME, name);
      writeFileSync(file, bytes);
      await win.goto('/storage/files');
      await withoutStaging(win, async () => {
        await win.dropFiles('.sv__content', [file]);
        await waitFor(async () => (await storedHash(win.api, name)) === sha256(bytes), 30000, 'the dropped file in storage');
      });
      assert.equal(sha256(readFileSync(file)), sha256(bytes));
      const left = await win.js("return (await window.__OMNIDESK__.invoke('upload_take_dropped')).length;");
      assert.equal(left, 0, 'the page took the drop once');
    },
  ],
  [
    'upload: the page reaches no file the user did not choose, whatever it describes',
    async () => {
      const secret = path.join(win.env.HOME, 'gizli.txt');
      writeFileSync(secret, 'not for the page');
      const { size, mtimeMs } = statSync(secret);
      const dropped = path.join(win.env.HOME, 'bırakılan dosya.bin');
      const droppedStat = statSync(dropped);
      const tries = await win.js(
        `const invoke = window.__OMNIDESK__.invoke;
         const attempt = (args) => invoke('upload_open_chosen', args).catch((e) => 'error: ' + e);
         const [secret, dropped] = arguments;
         return [
           await attempt({ id: 'a1', name: 'gizli.txt', size: secret.size, modified: secret.modified }),
           await attempt({ id: 'a2', name: secret.path, size: secret.size, modified: secret.modified }),
           await attempt({ id: 'a3', name: dropped.path, size: dropped.size, modified: dropped.modified }),
           await attempt({ id: 'a4', name: '../bırakılan dosya.bin', size: dropped.size, modified: dropped.modified }),
           await attempt({ id: '../a5', name: 'bırakılan dosya.bin', size: dropped.size, modified: dropped.modified }),
           await invoke('upload_send', { args: { id: 'a1', url: arguments[2] + '/api/storage/upload', fileName: 'gizli.txt' } }).catch((e) => 'error: ' + e),
           await attempt({ id: 'a6', name: 'bırakılan dosya.bin', size: dropped.size, modified: dropped.modified }),
           await invoke('upload_cancel', { id: 'a6' }),
         ];`,
        { path: secret, size, modified: Math.floor(mtimeMs) },
        { path: dropped, size: droppedStat.size, modified: Math.floor(droppedStat.mtimeMs) },
        win.api,
      );
      assert.deepEqual(tries, [false, false, false, false, 'error: geçersiz id', 'error: yükleme bulunamadı', true, null]);
      assert.equal(statSync(dropped).size, droppedStat.size, 'cancelling leaves the chosen file');
      const sent = (await win.requests()).filter((r) => r.path === '/api/storage/upload');
      assert.equal(sent.length, 1, 'only the dropped file went up');
    },
  ],
];
