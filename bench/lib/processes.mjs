// The processes of this machine as /proc shows them, for the benchmarks
// that find the program and its web processes below their WebKitWebDriver.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';

// pid → {ppid, name} of every process.
export function processes() {
  const all = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      all.set(Number(d), { name: stat.slice(stat.indexOf('(') + 1, close), ppid: Number(stat.slice(close + 2).split(' ')[1]) });
    } catch {
      // gone meanwhile
    }
  }
  return all;
}

// The children of `pid` whose names start with `prefix`.
export const childrenOf = (all, pid, prefix = '') => [...all].filter(([, p]) => p.ppid === pid && p.name.startsWith(prefix)).map(([c]) => c);

// The WebKitWebDriver this process started.
export const driverOf = (all) => childrenOf(all, process.pid, 'WebKitWebDriv')[0];

// The machine's load averages and the cores this process may run on, for a benchmark's figures.
export function machine() {
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  const cores = /Cpus_allowed_list:\s*(\S+)/.exec(readFileSync('/proc/self/status', 'utf8'))[1];
  return `load ${load}, cores ${cores}`;
}

// The program (the child of our WebKitWebDriver) and its WebKit web processes.
export function windowPids() {
  const all = processes();
  const driver = driverOf(all);
  const [app] = driver ? childrenOf(all, driver) : [];
  if (!app) throw new Error('the program is not running');
  return { app, web: childrenOf(all, app, 'WebKitWebProc') };
}

export const statusKib = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
export const sumKib = (pids, field) => pids.reduce((n, pid) => n + statusKib(pid, field), 0);
// Sets a process's VmHWM back to its present RSS.
export const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');
