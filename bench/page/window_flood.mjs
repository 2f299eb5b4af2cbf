// Terminal flood in the real program: a terminal on the test sshd runs
// `yes` of a 64-character line for FLOOD_S seconds (150 unless given) while
// this script asks the page a question every second (a WebDriver script that
// answers at once: the time until it answers is how long a click would wait)
// and samples the RSS of the program and its web processes every 200 ms.
// Then it types a command and times how long its answer takes to show.
// Prints the longest and median answer time, both processes' peaks (sampled
// and VmHWM) and the time to the answer after the flood, with the machine's
// load. Targets: program under 300 MiB, every answer within a second.
// Run under xvfb-run and dbus-run-session with the test services started:
//   node bench/page/window_flood.mjs PROGRAM
import { openWindow, waitFor } from '../../tests/e2e/desktop/window.mjs';
import { connectTerminal, terminalHasLine, typeLine } from '../../tests/e2e/desktop/ssh.cases.mjs';
import { testServices } from '../../tests/e2e/desktop/start.mjs';
import { machine, resetPeak, statusKib, sumKib, windowPids } from '../lib/processes.mjs';

const program = process.argv[2];
const seconds = Number(process.env.FLOOD_S || 150);
if (!program) {
  console.error('usage: window_flood.mjs PROGRAM');
  process.exit(2);
}
const ssh = testServices();
if (!ssh.SSH_TEST_HOST) {
  console.error('no SSH_TEST_* addresses: scripts/test-services start');
  process.exit(2);
}

const mib = (kib) => Math.round(kib / 1024);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let win;
let status = 0;
try {
  win = await openWindow(program);
  await win.signIn();
  await connectTerminal(win, ssh);
  await typeLine(win, 'echo rea$((1+1))dy');
  await waitFor(() => terminalHasLine(win, 'rea2dy'), 20000, 'the shell');

  const { app, web } = windowPids();
  const idle = { app: statusKib(app, 'VmRSS'), web: sumKib(web, 'VmRSS') };
  for (const pid of [app, ...web]) resetPeak(pid);
  const peak = { ...idle };
  const sampler = setInterval(() => {
    peak.app = Math.max(peak.app, statusKib(app, 'VmRSS'));
    peak.web = Math.max(peak.web, sumKib(web, 'VmRSS'));
  }, 200);
  const answers = [];
  try {
    await typeLine(win, `timeout ${seconds} yes omnidesk-flood-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN`);
    const end = Date.now() + seconds * 1000;
    while (Date.now() < end) {
      const asked = performance.now();
      await win.js('return document.querySelectorAll("[data-pane]").length;');
      answers.push(performance.now() - asked);
      await sleep(1000);
    }
    const typed = performance.now();
    await typeLine(win, 'echo do$((1+1))ne');
    await waitFor(() => terminalHasLine(win, 'do2ne'), 600000, 'the answer after the flood');
    const after = (performance.now() - typed) / 1000;
    clearInterval(sampler);
    const hwm = { app: statusKib(app, 'VmHWM'), web: sumKib(web, 'VmHWM') };
    const longest = Math.max(...answers);
    console.log(
      `terminal flood of ${seconds} s: page answered ${answers.length} questions, median ${Math.round(median(answers))} ms, ` +
        `longest ${Math.round(longest)} ms; program idle ${mib(idle.app)} MiB, peak ${mib(peak.app)} MiB sampled, ${mib(hwm.app)} MiB VmHWM; ` +
        `web process idle ${mib(idle.web)} MiB, peak ${mib(peak.web)} MiB sampled, ${mib(hwm.web)} MiB VmHWM; ` +
        `answer after the flood in ${after.toFixed(1)} s; ${machine()}`,
    );
    if (hwm.app > 300 * 1024 || longest > 1000) {
      console.log('  target missed: program under 300 MiB, every answer within a second');
      status = 1;
    }
  } finally {
    clearInterval(sampler);
  }
} catch (e) {
  console.error(e);
  status = 1;
} finally {
  if (win) await win.close();
}
process.exit(status);
