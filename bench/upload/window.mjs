// Uploads a 1 GiB file (SIZE_MB overrides) through the file manager of the
// real program, driven by WebKitWebDriver: the file is put into the file
// manager's input by WebDriver and goes up in slices, a run lasting from the
// input's change to its tile in the listing; with SOURCE=drop it is dropped
// onto "/storage/files" from another program and the host reads and sends it
// itself (the page opens it by description), a run lasting from the page's
// drop event to the tile. RUNS times (3 unless given), alternating with
// `curl -F file=@...` of the same file to the same endpoint as the same
// account. Prints the medians, the ratio (curl time / ours), the web process's
// idle and peak RSS (target: peak at most 128 MiB above idle) and the
// program's own peak RSS, with the machine's load and the cores it ran on.
// Every upload's received bytes must hash as the file.
// Run under xvfb-run and dbus-run-session (see README.md); argument: the program.
import { execFile } from 'node:child_process';
import { createHash, randomFillSync } from 'node:crypto';
import { closeSync, linkSync, mkdtempSync, openSync, rmSync, writeSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { openWindow, waitFor } from '../../tests/e2e/desktop/window.mjs';
import { machine, resetPeak, statusKib, sumKib, windowPids } from '../lib/processes.mjs';

const program = process.argv[2];
const sizeMb = Number(process.env.SIZE_MB || 1024);
const runs = Number(process.env.RUNS || 3);
const byDrop = process.env.SOURCE === 'drop';
if (!program) {
  console.error('usage: window.mjs PROGRAM');
  process.exit(2);
}

// Random bytes written 16 MiB at a time (every block new, no holes); answers their SHA-256.
function writeRandomFile(file, bytes) {
  const block = Buffer.allocUnsafe(16 * 1024 * 1024);
  const hash = createHash('sha256');
  const fd = openSync(file, 'wx', 0o600);
  try {
    for (let left = bytes; left > 0; left -= block.length) {
      const piece = block.subarray(0, Math.min(left, block.length));
      randomFillSync(piece);
      hash.update(piece);
      writeSync(fd, piece);
    }
  } finally {
    closeSync(fd);
  }
  return hash.digest('hex');
}

const run = promisify(execFile);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)];
const mib = (kib) => Math.round(kib / 1024);

const work = mkdtempSync(path.join(os.tmpdir(), 'omnidesk-upload-bench-'));
let status = 0;
let win;
try {
  const source = path.join(work, 'source.bin');
  const want = writeRandomFile(source, sizeMb * 1048576);
  win = await openWindow(program);
  await win.signIn('demo', 'demo-pass');
  await win.goto('/storage/files');
  await win.find('[data-picker]');
  // The stand-in's record of the file of that name in the demo account's storage.
  const stored = async (name) => {
    const { files } = await (await fetch(`${win.api}/__test/storage/tok-1`)).json();
    return files.find((f) => f.name === name);
  };
  const check = async (name) => {
    const got = await stored(name);
    if (!got || got.sha256 !== want) throw new Error(`${name}: the stand-in got bytes hashing ${got && got.sha256}, the file hashes ${want}`);
  };

  // Our upload of run i: a hard link of the file named for the run, chosen in
  // the file manager. Answers {took, idle, peak, hwm, appHwm}: seconds from
  // the input's change to the tile, and KiB of RSS.
  const viaWindow = async (i) => {
    const name = `run${i + 1}.bin`;
    const file = path.join(work, name);
    linkSync(source, file);
    const { app, web } = windowPids();
    const samples = [];
    for (let k = 0; k < 20; k++) {
      samples.push(sumKib(web, 'VmRSS'));
      await new Promise((r) => setTimeout(r, 50));
    }
    const idle = median(samples);
    for (const pid of [app, ...web]) resetPeak(pid);
    await win.js(
      `const name = arguments[0];
       window.__bench = {};
       const start = () => (window.__bench.chosen = performance.now());
       document.addEventListener(arguments[1] ? 'drop' : 'change', start, { capture: true, once: true });
       window.addEventListener('storage:uploaded', (e) => { if (!e.detail.ok) window.__bench.failed = e.detail.name; }, { once: true });
       const seen = new MutationObserver(() => {
         if (document.querySelector('[data-item="' + CSS.escape(name) + '"]')) {
           window.__bench.tile = performance.now();
           seen.disconnect();
         }
       });
       seen.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-item'] });
       return true;`,
      name,
      byDrop,
    );
    let peak = idle;
    const sampler = setInterval(() => (peak = Math.max(peak, sumKib(web, 'VmRSS'))), 50);
    try {
      if (byDrop) {
        await win.dropFiles('.sv__content', [file]);
      } else {
        await win.chooseFile('[data-picker]', file);
      }
      const times = await waitFor(
        async () => {
          const b = await win.js('return window.__bench;');
          if (b.failed) throw new Error(`the upload of ${b.failed} failed`);
          return b.tile && b;
        },
        900000,
        `the tile of ${name}`,
      );
      peak = Math.max(peak, sumKib(web, 'VmRSS'));
      await check(name);
      return { took: (times.tile - times.chosen) / 1000, idle, peak, hwm: sumKib(web, 'VmHWM'), appHwm: statusKib(app, 'VmHWM') };
    } finally {
      clearInterval(sampler);
      rmSync(file);
    }
  };
  const viaCurl = async (i) => {
    const name = `curl${i + 1}.bin`;
    const started = process.hrtime.bigint();
    // Not spawnSync: a blocked event loop misses the stand-in closing an idle
    // connection and the next look-up fails on it.
    await run('curl', ['-s', '-f', '-o', '/dev/null', '-H', 'Expect:', '-H', 'Authorization: Bearer tok-1', '-F', `file=@${source};filename=${name}`,
      `${win.api}/api/storage/upload`], { timeout: 900000 });
    const took = Number(process.hrtime.bigint() - started) / 1e9;
    await check(name);
    return took;
  };

  const rows = [];
  for (let i = 0; i < runs; i++) {
    let ours, curl;
    if (i % 2) {
      curl = await viaCurl(i);
      ours = await viaWindow(i);
    } else {
      ours = await viaWindow(i);
      curl = await viaCurl(i);
    }
    rows.push({ ...ours, curl });
    console.log(
      `run ${i + 1}: ours ${ours.took.toFixed(2)} s, curl ${curl.toFixed(2)} s; web process idle ${mib(ours.idle)} MiB, ` +
        `peak ${mib(ours.peak)} MiB sampled, ${mib(ours.hwm)} MiB VmHWM; program VmHWM ${mib(ours.appHwm)} MiB; ${machine()}`,
    );
  }
  const tOurs = median(rows.map((r) => r.took));
  const tCurl = median(rows.map((r) => r.curl));
  const over = (key) => Math.max(...rows.map((r) => r[key] - r.idle));
  console.log(
    `upload of ${sizeMb} MiB by ${byDrop ? 'a drop' : 'the file input'}, median of ${runs}: ours ${tOurs.toFixed(2)} s (${rows.map((r) => r.took.toFixed(2)).join(' ')}), ` +
      `curl ${tCurl.toFixed(2)} s (${rows.map((r) => r.curl.toFixed(2)).join(' ')}), ratio ${(tCurl / tOurs).toFixed(2)}; ` +
      `web process: idle ${mib(median(rows.map((r) => r.idle)))} MiB, peak ${mib(over('peak'))} MiB above it sampled every 50 ms, ` +
      `${mib(over('hwm'))} MiB by VmHWM (reset before each run); program's peak ${mib(Math.max(...rows.map((r) => r.appHwm)))} MiB; ${machine()}`,
  );
} catch (e) {
  console.error(e);
  status = 1;
} finally {
  if (win) await win.close();
  rmSync(work, { recursive: true, force: true });
}
process.exit(status);
