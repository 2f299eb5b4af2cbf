// Downloads a 1 GiB file (SIZE_MB overrides) from the loopback stand-in
// through the real program's downloads engine, driven by WebKitWebDriver,
// RUNS times (3 unless given), alternating with `curl -o` of the same file to
// the same folder. Prints the medians, the throughput ratio (curl time / ours,
// target at least 0.3) and the peak memory of the program's processes (the
// program and its web processes, RSS summed) against their idle memory
// (target at most 64 MiB more). Every saved file must hash as the stand-in's.
// Run under xvfb-run and dbus-run-session (see README.md); argument: the program.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createReadStream, readFileSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { openWindow, waitFor } from '../../tests/e2e/desktop/window.mjs';
import { childrenOf, driverOf, processes } from '../lib/processes.mjs';

const program = process.argv[2];
const sizeMb = Number(process.env.SIZE_MB || 1024);
const runs = Number(process.env.RUNS || 3);
if (!program) {
  console.error('usage: downloads.mjs PROGRAM');
  process.exit(2);
}

// The processes below WebKitWebDriver (the program and its web processes).
function programPids() {
  const all = processes();
  const below = (pid) => childrenOf(all, pid).flatMap((c) => [c, ...below(c)]);
  const driver = driverOf(all);
  return driver ? below(driver) : [];
}

function rssKib() {
  let sum = 0;
  for (const pid of programPids()) {
    try {
      const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (m) sum += Number(m[1]);
    } catch {
      // gone meanwhile
    }
  }
  return sum;
}

// CPU seconds of each thread name of each process below WebKitWebDriver (CPU=1 prints them).
function cpuTimes() {
  const out = {};
  for (const pid of programPids()) {
    try {
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const close = stat.lastIndexOf(')');
        const f = stat.slice(close + 2).split(' ');
        const key = `${pid}/${stat.slice(stat.indexOf('(') + 1, close)}`;
        out[key] = (out[key] || 0) + (Number(f[11]) + Number(f[12])) / 100;
      }
    } catch {
      // gone meanwhile
    }
  }
  return out;
}
const cpuSince = (before) =>
  Object.entries(cpuTimes())
    .map(([k, v]) => [k, v - (before[k] || 0)])
    .filter(([, v]) => v >= 0.1)
    .map(([k, v]) => `${k} ${v.toFixed(1)}`)
    .join(', ');

const sha256 = (file) =>
  new Promise((resolve, reject) => {
    const h = createHash('sha256');
    createReadStream(file).on('data', (d) => h.update(d)).on('end', () => resolve(h.digest('hex'))).on('error', reject);
  });
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)];
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const win = await openWindow(program);
let status = 0;
try {
  await win.signIn('demo', 'demo-pass');
  const dir = path.join(win.env.HOME, 'Downloads/omnidesk');
  const file = await (await win.control('/__test/storage/file', { username: 'demo', name: 'büyük.bin', size: sizeMb * 1048576 })).json();
  const names = Array.from({ length: runs }, (_, i) => `run${i + 1}.bin`);
  const tasks = names.map((name, i) => ({ id: i + 1, name, status: 'paused', loaded: 0, total: 0, srcPath: `/storage/download/${file.fileId}` }));
  await win.setStored('downloads.json', 'tasks', tasks);
  // The store reads the list once per page life.
  await win.js('setTimeout(() => location.reload()); return true;');
  await new Promise((r) => setTimeout(r, 1000));
  await win.find('button[aria-label="İndirilenler"]');
  if (!(await win.js('return (await window.__OMNIDESK__.invoke("sysdeps_check")).ok;'))) await win.click('button[data-back]', { text: 'Daha sonra' });
  await waitFor(async () => {
    await win.js(`const b = document.querySelector('button[aria-label="İndirilenler"]'); if (!document.querySelector('.downloads')) b.click();`);
    return win.js('return document.querySelectorAll(".task.paused").length === arguments[0];', runs);
  }, 20000, 'the paused tasks');
  await new Promise((r) => setTimeout(r, 2000));

  const ours = [];
  const theirs = [];
  const peaks = [];
  const idles = [];
  // Our download of task i; answers [seconds, idle KiB, peak KiB].
  const viaProgram = async (i) => {
    const samples = [];
    for (let k = 0; k < 5; k++) {
      samples.push(rssKib());
      await new Promise((r) => setTimeout(r, 100));
    }
    const idle = median(samples);
    let peak = idle;
    const sampler = setInterval(() => (peak = Math.max(peak, rssKib())), 100);
    const cpu0 = cpuTimes();
    const started = Date.now();
    await win.js(`document.querySelector('.task[data-task="${i + 1}"] button[aria-label="Devam Et"]').click(); return true;`);
    await waitFor(
      () => win.js(`const t = document.querySelector('.task[data-task="${i + 1}"]'); if (t.classList.contains('error')) throw new Error(t.innerText); return t.classList.contains('done');`),
      600000,
      `download ${i + 1}`,
    );
    const took = (Date.now() - started) / 1000;
    clearInterval(sampler);
    if (process.env.CPU) console.log(`  CPU seconds: ${cpuSince(cpu0)}`);
    return [took, idle, Math.max(peak, rssKib())];
  };
  const viaCurl = (target) => {
    const started = Date.now();
    const c = spawnSync('curl', ['-s', '-f', '-o', target, '-H', 'Authorization: Bearer tok-1', `${win.api}/api/storage/download/${file.fileId}`], { timeout: 600000 });
    if (c.status !== 0) throw new Error(`curl failed: ${c.status} ${c.stderr}`);
    return (Date.now() - started) / 1000;
  };
  for (let i = 0; i < runs; i++) {
    // Both files stay until the pair is done, and the order alternates: a
    // file removed just before hands its (already backed) pages to the next
    // writer, which in this virtual machine halves the cost of its writes.
    const saved = path.join(dir, names[i]);
    const target = path.join(dir, 'curl.bin');
    let took, idle, peak, curlTook;
    if (i % 2) {
      curlTook = viaCurl(target);
      [took, idle, peak] = await viaProgram(i);
    } else {
      [took, idle, peak] = await viaProgram(i);
      curlTook = viaCurl(target);
    }
    for (const [name, f] of [[names[i], saved], ['curl', target]]) {
      const got = await sha256(f);
      if (got !== file.sha256) throw new Error(`${name} saved bytes hashing ${got}, the stand-in's file ${file.sha256}`);
      rmSync(f);
    }
    ours.push(took);
    theirs.push(curlTook);
    peaks.push(peak);
    idles.push(idle);
    console.log(`run ${i + 1}: ours ${took.toFixed(2)} s, curl ${curlTook.toFixed(2)} s, idle ${idle} KiB, peak ${peak} KiB, load ${load()}`);
  }
  const tOurs = median(ours);
  const tCurl = median(theirs);
  const over = Math.max(...peaks.map((p, i) => p - idles[i]));
  console.log(
    `download of ${sizeMb} MiB, median of ${runs}: ours ${tOurs.toFixed(2)} s (${ours.map((t) => t.toFixed(2)).join(' ')}), ` +
      `curl ${tCurl.toFixed(2)} s (${theirs.map((t) => t.toFixed(2)).join(' ')}), ratio ${(tCurl / tOurs).toFixed(2)}; ` +
      `peak ${Math.round(over / 1024)} MiB above idle (${Math.round(median(idles) / 1024)} MiB); load ${load()}`,
  );
} catch (e) {
  console.error(e);
  status = 1;
} finally {
  await win.close();
}
process.exit(status);
