// Terminal flood: MiB (default 64) of shell output in 16 KiB "ssh://output"
// events into a pane of the built SSH screen (desktop mode), against a bare
// xterm in the same browser fed the same chunks with xterm's own
// write-callback flow control, once as bytes and once as the page receives
// them. The host hands every event to the page as JSON text that the page
// parses, one task each; the bench does the same (it catches the pane's
// listener as the bridge registers it and calls it with the parsed payload),
// so the pane pays what it pays in the program and not the fake bridge's own
// serialising. Prints the drain time (first chunk until the end marker
// shows) and the longest event-loop stall of each, and the pane's ratios.
//   node bench/page/terminal_flood.mjs [MiB]
import { createRequire } from 'node:module';
import path from 'node:path';
import { prepare, stopAll, top } from '../../tests/e2e/web/harness.mjs';
import { openBenchPage } from './benchPage.mjs';

const MIB = Number(process.argv[2] || 64);
const CHUNK = 16384;
const COUNT = (MIB * 1024 * 1024) / CHUNK;
const xtermDir = path.dirname(createRequire(path.join(top, 'web/package.json')).resolve('@xterm/xterm/package.json'));

// In the page: one 16 KiB chunk of base64 lines, as `head -c … | base64` gives.
function makeChunk(size) {
  const abc = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = (i + 2) % 78 === 0 ? 13 : (i + 1) % 78 === 0 ? 10 : abc.charCodeAt((i * 7919) % 64);
  return bytes;
}

// In the page: feeds `count` chunks, one task each, then an end marker;
// answers {drainMs, maxStallMs} once the marker shows in the terminal.
function flood({ count, size, kind, sessionId, makeChunkSource }) {
  const chunk = new Function(`return (${makeChunkSource})`)()(size);
  const marker = new TextEncoder().encode('\r\nFLOOD-END\r\n');
  let feed;
  const wire = (bytes) => JSON.stringify({ session_id: sessionId, data: Array.from(bytes) });
  const [text, endText] = [wire(chunk), wire(marker)];
  if (kind === 'pane') {
    feed = (last) => window.benchOutput({ event: 'ssh://output', payload: JSON.parse(last ? endText : text) });
  } else {
    const term = window.bareTerm;
    let pending = 0;
    const queue = [];
    const pump = () => {
      while (queue.length && pending < 4 * 1024 * 1024) {
        const c = queue.shift();
        pending += c.length;
        term.write(c, () => {
          pending -= c.length;
          pump();
        });
      }
    };
    feed = (last) => {
      if (kind === 'bare') queue.push(last ? marker : chunk);
      else queue.push(new Uint8Array(JSON.parse(last ? endText : text).data));
      pump();
    };
  }
  const rows = document.querySelector(kind === 'pane' ? '[data-pane] .xterm-rows' : '#bare .xterm-rows');
  return new Promise((resolve) => {
    let maxStall = 0;
    let lastBeat = performance.now();
    let running = true;
    const beat = () => {
      const now = performance.now();
      maxStall = Math.max(maxStall, now - lastBeat);
      lastBeat = now;
      if (running) setTimeout(beat, 0);
    };
    setTimeout(beat, 0);
    const channel = new MessageChannel();
    let sent = 0;
    const started = performance.now();
    channel.port1.onmessage = () => {
      feed(sent === count);
      sent += 1;
      if (sent <= count) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    const watch = () => {
      if (!rows.textContent.includes('FLOOD-END')) return requestAnimationFrame(watch);
      running = false;
      resolve({ drainMs: performance.now() - started, maxStallMs: maxStall });
    };
    requestAnimationFrame(watch);
  });
}

const { env, page: p, errors } = await openBenchPage('/server/ssh', 'Yeni Bağlantı');
try {
  await p.evaluate(() => {
    const f = window.__FAKE__;
    f.on('ssh_connect', null).on('ssh_resize', null).on('ssh_write', null).on('ssh_close', null);
    const bridge = window.__OMNIDESK__;
    const listen = bridge.listen.bind(bridge);
    bridge.listen = (event, handler) => {
      if (event === 'ssh://output') window.benchOutput = handler;
      return listen(event, handler);
    };
  });
  await p.locator('[data-conn]').first().click();
  await p.locator('[data-pane][data-status=connected]').waitFor();
  const sessionId = await p.evaluate(() => window.__FAKE__.callsOf('ssh_connect')[0].args.sessionId);
  const box = await p.locator('[data-pane] .xterm').boundingBox();
  const args = { count: COUNT, size: CHUNK, sessionId, makeChunkSource: makeChunk.toString() };
  const pane = await p.evaluate(flood, { ...args, kind: 'pane' });

  const { browser } = await prepare();
  async function bareRun(kind) {
    const b = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    b.on('pageerror', (e) => errors.push(String(e)));
    await b.setContent(`<body style="margin:0;background:#0d1117"><div id="bare" style="width:${box.width}px;height:${box.height}px"></div></body>`);
    await b.addStyleTag({ path: path.join(xtermDir, 'css/xterm.css') });
    await b.addScriptTag({ path: path.join(xtermDir, 'lib/xterm.js') });
    await b.evaluate(() => {
      const term = new window.Terminal({ fontSize: 13, scrollback: 5000, fontFamily: 'Consolas, Monaco, "Courier New", monospace' });
      term.open(document.getElementById('bare'));
      window.bareTerm = term;
    });
    const result = await b.evaluate(flood, { ...args, kind });
    await b.close();
    return result;
  }
  const bare = await bareRun('bare');
  const bareJson = await bareRun('bare-json');
  const ms = (v) => `${Math.round(v)} ms`;
  const line = (label, r) => console.log(`  ${label.padEnd(26)} drain ${ms(r.drainMs)}, longest stall ${ms(r.maxStallMs)}`);
  const ratio = (a, b) => `drain ${(a.drainMs / b.drainMs).toFixed(2)}, longest stall ${(a.maxStallMs / b.maxStallMs).toFixed(2)}`;
  console.log(`terminal flood: ${MIB} MiB in ${COUNT} events of ${CHUNK / 1024} KiB`);
  line('bare xterm, bytes', bare);
  line('bare xterm, JSON per event', bareJson);
  line('SSH pane', pane);
  console.log(`  pane / bare bytes: ${ratio(pane, bare)}`);
  console.log(`  pane / bare JSON:  ${ratio(pane, bareJson)}`);
  if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
} finally {
  await env.close();
  await stopAll();
}
