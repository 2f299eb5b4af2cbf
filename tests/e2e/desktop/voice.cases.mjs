import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { freePort, top } from '../web/harness.mjs';
import { waitFor } from './start.mjs';

// The ALSA devices of the voice checks in the window's home: "nullout" plays
// into nothing, "tone" captures a 440 Hz tone, the default captures silence.
function writeVoiceDevices(env) {
  const dir = path.join(env.XDG_CONFIG_HOME || path.join(env.HOME, '.config'), 'alsa');
  mkdirSync(dir, { recursive: true });
  const frames = 48000;
  const tone = Buffer.alloc(frames * 8);
  for (let i = 0; i < frames; i++) {
    const v = 0.5 * Math.sin((2 * Math.PI * 440 * i) / frames);
    tone.writeFloatLE(v, i * 8);
    tone.writeFloatLE(v, i * 8 + 4);
  }
  const raw = path.join(dir, 'tone.raw');
  writeFileSync(raw, tone);
  writeFileSync(path.join(dir, 'asoundrc'), [
    'pcm.!default { type asym capture.pcm "silence" playback.pcm "hw:99" }',
    'pcm.nullout { type null }',
    'pcm.silence { type null }',
    `pcm.tone { type file slave.pcm "null" file "/dev/null" infile "${raw}" format "raw" }`,
    '',
  ].join('\n'));
}

// An ALSA set-up with no usable device: the default names a card that is not there.
function writeNoDevices(env) {
  const dir = path.join(env.XDG_CONFIG_HOME || path.join(env.HOME, '.config'), 'alsa');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'asoundrc'), 'pcm.!default { type hw card 99 }\n');
}

// The voice server stand-in with its control API on a free loopback port.
async function startVoiceServer() {
  const port = await freePort();
  const child = spawn(process.execPath, [path.join(top, 'tests/standin/voice/server.js'), '--port', String(port)], { stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, p, body) => {
    const r = await fetch(base + p, { method, headers: { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    if (!r.ok) throw new Error(`voice server ${p}: ${r.status}`);
    return r.json().catch(() => null);
  };
  await waitFor(() => fetch(`${base}/servers/0/log`).then(() => true, () => false), 10000, 'the voice server');
  return { call, stop: () => child.kill('SIGTERM') };
}
// The voice screen with the voice server up and `rooms` seeded, for `work`.
async function onVoiceScreen(win, rooms, work) {
  const voiceServer = await startVoiceServer();
  try {
    // The program speaks to the platform's fixed voice port; another checkout's
    // run on this machine may hold it for a while.
    await waitFor(() => voiceServer.call('POST', '/servers', { port: 7777 }).then(() => true), 120000, 'UDP port 7777 to be free');
    await win.control('/__test/voice/rooms', { rooms });
    await win.goto('/community/voice');
    await work(voiceServer);
  } finally {
    voiceServer.stop();
  }
}

// Clicks the join button of the listed room `id`.
const joinRoom = (win, id) =>
  waitFor(() => win.js('const r = [...document.querySelectorAll(".room")].find((e) => e.querySelector(".room-id")?.textContent === arguments[0]); r?.querySelector("button")?.click(); return Boolean(r);', id), 20000, 'the room');

export default (win) => [
  [
    'voice: "tone" and "nullout" picked, the seeded room joined; the own row speaks, u2\'s datagrams mark u2; mute unmarks',
    async () => {
      writeVoiceDevices(win.env);
      const rooms = [{ roomId: 'genel', maxUsers: 8, users: [{ userId: '1', displayName: 'demo' }, { userId: 'u2', displayName: 'u2' }] }];
      await onVoiceScreen(win, rooms, async (voiceServer) => {
        await win.click('button[title="Ses cihazları"]');
        const pick = (name, value) => win.js(
          `const s = document.querySelector('select[name="' + arguments[0] + '"]');
           if (![...s.options].some((o) => o.value === arguments[1])) return false;
           s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true })); return true;`, name, value);
        await waitFor(() => pick('input', 'tone'), 20000, 'the tone input');
        await waitFor(() => pick('output', 'nullout'), 20000, 'the nullout output');
        await win.js('document.querySelector(".p-dialog-close-button")?.click(); return true;');
        await joinRoom(win, 'genel');
        const row = (name) => win.js('return [...document.querySelectorAll(".members li")].find((l) => l.querySelector(".name")?.textContent.startsWith(arguments[0]))?.classList.contains("speaking") ?? null;', name);
        await waitFor(() => row('demo'), 20000, 'the own row speaking');
        await waitFor(() => win.js('return Boolean(document.querySelector(".meter.lit"));'), 20000, 'the meter lit');
        await win.screenshot('voice-room');

        const audio = (seq) => `05${seq.toString(16).padStart(4, '0')}02${Buffer.from('u2').toString('hex')}${'ff'.repeat(960)}`;
        for (let i = 1; i <= 5; i++) await voiceServer.call('POST', '/servers/7777/send', { hex: audio(i) });
        await waitFor(() => row('u2'), 10000, 'u2 speaking');
        await waitFor(async () => (await row('u2')) === false, 20000, 'u2 quiet again');

        await win.click('button[title="Sustur"]');
        await waitFor(async () => (await row('demo')) === false, 20000, 'the muted own row quiet');
        await win.click('button[title="Odadan ayrıl"]');
      });
    },
  ],
  [
    'voice: without audio devices a join leaves its Turkish failure on screen until dismissed',
    async () => {
      writeNoDevices(win.env);
      try {
        await onVoiceScreen(win, [{ roomId: 'sessiz', maxUsers: 8, users: [] }], async () => {
          // A fresh connection, so the audio starts with the set-up above.
          await win.js('[...document.querySelectorAll(".voice .side button")].find((b) => b.textContent.trim() === "Bağlantıyı kes")?.click(); return true;');
          await waitFor(() => win.js('return ![...document.querySelectorAll(".voice .side button")].some((b) => b.textContent.trim() === "Bağlantıyı kes");'), 10000, 'the connection closed');
          await joinRoom(win, 'sessiz');
          const line = () => win.js('return document.querySelector(".voice [data-flash].err span")?.textContent ?? null;');
          await waitFor(() => line(), 20000, 'the failure line');
          // Longer than any notice lasts: the failure is still there.
          await new Promise((r) => setTimeout(r, 6000));
          const text = await line();
          if (!/^(Ses cihazı bulunamadı|Mikrofon|Hoparlör)/.test(text || '')) throw new Error(`failure line: ${text}`);
          if (/[A-Za-z]{3,} (such|file|directory|denied)/i.test(text)) throw new Error(`an English system text: ${text}`);
          await win.screenshot('voice-no-devices');
          await win.click('.voice [data-flash] button[title="Kapat"]');
          await waitFor(async () => (await line()) === null, 10000, 'the line dismissed');
        });
      } finally {
        writeVoiceDevices(win.env);
      }
    },
  ],
];
