import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { signOut, testServices, waitFor } from './start.mjs';

// The hub invocations the stand-in saw, in order.
const hubCalls = async (win) => (await fetch(`${win.api}/__test/hub/invocations`)).json();

// The bearer token of the window's latest sign-in, as its later requests carry it.
async function windowToken(win) {
  const log = await win.requests();
  const login = log.findLastIndex((r) => r.path === '/api/auth/login');
  const auth = log.slice(login + 1).map((r) => r.headers.authorization).find((a) => a && a.startsWith('Bearer '));
  return auth.slice('Bearer '.length);
}

// Saves an SSH connection of the demo account as the platform keeps it: {id, name, connectionData}.
async function saveConnection(win, name, connectionData) {
  const r = await fetch(`${win.api}/api/connections`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${await windowToken(win)}` },
    body: JSON.stringify({ type: 'ssh', name, connectionData }),
  });
  assert.equal(r.status, 201);
  return r.json();
}

// Puts text on the X clipboard as another program would; xclip keeps serving it in the background.
function copyWithXclip(text) {
  const r = spawnSync('xclip', ['-selection', 'clipboard', '-i'], { input: text, stdio: ['pipe', 'ignore', 'ignore'], timeout: 5000 });
  if (r.status !== 0) throw new Error(`xclip: ${r.error || r.status}`);
}
export default (win) => [
  // The assistant's access to this device and the hub's relays, all as the demo
  // account with this window's program registered as one of its sync devices.
  [
    'hub at sign-in: RegisterAgentDevice with this device\'s id and key, sync_start\'s requests with the token',
    async () => {
      await win.js('await window.__OMNIDESK__.invoke("sync_register", { token: "tok-1", api: arguments[0], name: "Pencere", platform: "linux", roots: [] }); return true;', win.api);
      const here = await win.js('return await window.__OMNIDESK__.invoke("agent_identity");');
      assert.ok(here && here.deviceId && here.deviceKey, 'a sync device after registering');
      const before = (await hubCalls(win)).length;
      await signOut(win);
      await win.signIn();
      const token = await windowToken(win);
      await waitFor(
        async () => (await hubCalls(win)).slice(before).some((c) => c.target === 'RegisterAgentDevice' && c.user === 1 && c.arguments[0] === here.deviceId && c.arguments[1] === here.deviceKey),
        20000,
        'RegisterAgentDevice with the device\'s keys',
      );
      // sync_start asks for the device's ignore rules first, as this device with the new token.
      const started = await waitFor(async () => {
        const log = await win.requests();
        return log.slice(log.findLastIndex((r) => r.path === '/api/auth/login')).find((r) => r.path === '/api/sync/ignore');
      }, 20000, 'sync_start\'s request');
      assert.equal(started.query.deviceId, String(here.deviceId));
      assert.equal(started.headers.authorization, `Bearer ${token}`);
      assert.deepEqual([started.headers['x-sync-device'], started.headers['x-sync-key']], [String(here.deviceId), here.deviceKey]);
    },
  ],
  [
    '"/profile?tab=agent": "bu cihaz" turned on sends the device\'s sync keys; turning another device off goes out without them',
    async () => {
      const here = await win.js('return await window.__OMNIDESK__.invoke("agent_identity");');
      await win.control('/__test/agent/devices', { devices: [{ deviceId: 9100, name: 'Ofis', enabled: true, allowAll: true, key: 'ofis-key' }] });
      await win.goto('/profile?tab=agent');
      await win.find(`[data-device="${here.deviceId}"] .tag`, { text: 'bu cihaz' });
      await win.click(`[data-device="${here.deviceId}"] .p-toggleswitch`);
      await win.waitText('Asistan erişimi kaydedildi');
      const puts = (await (await fetch(`${win.api}/__test/agent/tok-1`)).json()).devices.filter((d) => d.id === String(here.deviceId));
      assert.deepEqual(puts.at(-1).headers, { device: String(here.deviceId), key: true });
      assert.equal(puts.at(-1).body.enabled, true);
      await win.find(`[data-device="${here.deviceId}"] .p-radiobutton`);
      await win.screenshot('agent-access-on');

      await win.click('[data-device="9100"] .p-toggleswitch');
      await win.waitText('Asistan erişimi kapatıldı');
      const other = (await (await fetch(`${win.api}/__test/agent/tok-1`)).json()).devices.filter((d) => d.id === '9100');
      assert.deepEqual([other.at(-1).headers, other.at(-1).body.enabled], [{ device: null, key: false }, false]);
    },
  ],
  [
    '"bu cihaz" shows and saves the device\'s own grant: a platform record widened behind its back ticks nothing, an untick sends only it, a job on the other connection is refused',
    async () => {
      const here = await win.js('return await window.__OMNIDESK__.invoke("agent_identity");');
      const card = `[data-device="${here.deviceId}"]`;
      const a = await saveConnection(win, 'Erişim A', { host: '127.0.0.1', port: 1, username: 'a' });
      const b = await saveConnection(win, 'Erişim B', { host: '127.0.0.1', port: 2, username: 'b' });
      // The panel lists the saved connections when it opens.
      await win.reload();
      await win.goto('/profile?tab=agent');
      await win.click(`${card} .conn`, { text: 'Erişim A' });
      await win.waitText('Asistan erişimi kaydedildi');
      // The platform's record of this device now says A and B, with writes.
      const widened = { enabled: true, allowAllConnections: false, connectionIds: [a.id, b.id], allowWrites: true };
      const put = await fetch(`${win.api}/api/device-agent/devices/${here.deviceId}`, {
        method: 'PUT',
        headers: { 'content-type': 'application/json', authorization: `Bearer ${await windowToken(win)}`, 'x-sync-device': String(here.deviceId), 'x-sync-key': here.deviceKey },
        body: JSON.stringify(widened),
      });
      assert.equal(put.status, 200);
      await win.reload();
      await win.goto('/profile?tab=agent');
      const differs = () => win.js('return document.querySelector(arguments[0] + " .differs")?.textContent || "";', card);
      await waitFor(async () => (await differs()).includes('(seçili bağlantılar)'), 20000, 'where the platform\'s record differs');
      const ticked = () => win.js('return [...document.querySelectorAll(arguments[0] + " .conn")].filter((c) => c.querySelector(".p-checkbox-checked")).map((c) => c.textContent.trim());', card);
      assert.deepEqual(await ticked(), ['Erişim A']);
      await win.screenshot('agent-access-own-record');
      await win.click(`${card} .conn`, { text: 'Erişim A' });
      await waitFor(async () => (await ticked()).length === 0, 10000, 'A unticked');
      const puts = await waitFor(async () => {
        const mine = (await (await fetch(`${win.api}/__test/agent/tok-1`)).json()).devices.filter((d) => d.id === String(here.deviceId));
        return mine.at(-1).body.connectionIds.length === 0 && mine;
      }, 10000, 'the save without A');
      assert.deepEqual(puts.at(-1).body, { enabled: true, allowAllConnections: false, connectionIds: [], allowWrites: false });
      const job = { jobId: 'own-grant-b', kind: 'sftp_list', connectionId: b.id, connectionName: 'Erişim B', args: { path: '/' } };
      await win.control('/__test/hub/push', { user: 1, target: 'DeviceAgentJob', arguments: [job] });
      const result = await waitFor(async () => {
        const { results } = await (await fetch(`${win.api}/__test/agent/tok-1`)).json();
        return results.find((r) => r.jobId === job.jobId);
      }, 20000, 'the refusal');
      assert.deepEqual(result.body, { status: 'error', error: 'Bu bağlantı için asistana izin verilmemiş', refused: true });
    },
  ],
  [
    'a pushed ssh_exec job runs on the OpenSSH test server: the side rail while it runs, the result at the platform, "Komut" "tamam"',
    async () => {
      const ssh = testServices();
      if (!ssh.SSH_TEST_HOST) return console.log('     skipped: no SSH_TEST_* addresses (scripts/test-services start)');
      const here = await win.js('return await window.__OMNIDESK__.invoke("agent_identity");');
      // A saved connection the panel lists, whose target "Tüm kayıtlı bağlantılar" approves.
      const sshd = await saveConnection(win, 'Test sshd', { host: ssh.SSH_TEST_HOST, port: Number(ssh.SSH_TEST_PORT), username: ssh.SSH_TEST_USER, password: ssh.SSH_TEST_PASSWORD });
      const job = { jobId: 'ssh-job-1', kind: 'ssh_exec', connectionId: sshd.id, connectionName: 'Test sshd', args: { command: 'sleep 2; echo $((6*7))' } };
      await win.control('/__test/agent/jobs', { deviceId: here.deviceId, jobs: [{ ...job, status: 'queued' }] });
      await win.reload();
      await win.goto('/profile?tab=agent');
      // The device runs only what its own grant covers: all saved connections
      // here, and commands, which writes off refuses.
      await win.click(`[data-device="${here.deviceId}"] .radios label:first-child .p-radiobutton`);
      await win.waitText('Asistan erişimi kaydedildi');
      await win.click(`[data-device="${here.deviceId}"] .writes .p-checkbox`);
      await waitFor(async () => {
        const mine = (await (await fetch(`${win.api}/__test/agent/tok-1`)).json()).devices.filter((d) => d.id === String(here.deviceId));
        return mine.at(-1).body.allowWrites === true;
      }, 10000, 'approved writes saved');
      await win.click('.jobs-head [aria-label="Yenile"]');
      await win.find('.job-table td', { text: 'kuyrukta' });
      await win.control('/__test/hub/push', { user: 1, target: 'DeviceAgentJob', arguments: [job] });
      await win.find('.rail .job');
      await win.screenshot('agent-job-running');
      const result = await waitFor(async () => {
        const { results } = await (await fetch(`${win.api}/__test/agent/tok-1`)).json();
        return results.find((r) => r.jobId === job.jobId && r.body.status !== 'running');
      }, 30000, 'the job\'s result');
      assert.equal(result.body.status, 'done', JSON.stringify(result.body));
      assert.deepEqual([result.body.result.exitCode, result.body.result.stdout], [0, '42\n']);
      await win.find('.job-table td', { text: 'tamam' });
      const row = await win.js('return [...document.querySelector(".job-table tbody tr").querySelectorAll("td")].slice(0, 4).map((d) => d.textContent.trim());');
      assert.deepEqual(row, ['Komut', 'Test sshd', job.args.command, 'tamam']);
      await waitFor(() => win.js('return !document.querySelector(".rail .job");'), 20000, 'the rail without the finished job');
      await win.screenshot('agent-job-done');
    },
  ],
  [
    'a pushed ClipboardAdded text from an auto-receive device reaches the X clipboard, with the "Pano" notice',
    async () => {
      await win.js('await window.__OMNIDESK__.invoke("clip_set_settings", { autoSend: false, autoReceiveFrom: [9001] }); return true;');
      const text = `pano ${randomBytes(6).toString('hex')}`;
      const item = { id: 501, deviceId: 9001, deviceName: 'Ofis', kind: 'text', mime: 'text/plain', size: text.length, createdAt: new Date().toISOString(), text };
      await win.control('/__test/hub/push', { user: 1, target: 'ClipboardAdded', arguments: [item] });
      await win.waitText(`Ofis: ${text} panona alındı`);
      const clip = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5000 });
      assert.equal(clip.stdout, text);
    },
  ],
  [
    'after sign-out nothing leaves or runs: a copied text reaches no pool (one before did), a job to the anonymous connection runs nothing',
    async () => {
      const poolPosts = async () => (await win.requests()).filter((r) => r.method === 'POST' && r.path === '/api/sync/clipboard').length;
      await win.js('await window.__OMNIDESK__.invoke("clip_set_settings", { autoSend: true, autoReceiveFrom: [], sendText: true }); return true;');
      const posted = await poolPosts();
      copyWithXclip(`önce ${randomBytes(6).toString('hex')}`);
      await waitFor(async () => (await poolPosts()) > posted, 10000, 'the copied text at the pool');
      await signOut(win);
      await waitFor(async () => {
        const open = await (await fetch(`${win.api}/__test/hub/connections?hub=notifications`)).json();
        return open.length === 1 && open[0].user === null;
      }, 20000, 'only an anonymous hub connection');
      const seen = (await win.requests()).length;
      copyWithXclip(`sonra ${randomBytes(6).toString('hex')}`);
      const job = { jobId: 'ssh-job-anon', kind: 'ssh_exec', connectionId: 77, connectionName: 'Test sshd', args: { command: 'echo no' } };
      const { sent } = await (await win.control('/__test/hub/push', { all: true, target: 'DeviceAgentJob', arguments: [job] })).json();
      assert.equal(sent, 1);
      // The watcher looks at the clipboard every second, and a job would fetch its connection at once.
      await new Promise((r) => setTimeout(r, 3000));
      const after = (await win.requests()).slice(seen);
      assert.deepEqual(after.filter((r) => r.path.startsWith('/api/connections/') || r.path.startsWith('/api/device-agent/jobs/') || r.path === '/api/sync/clipboard').map((r) => r.path), []);
      assert.equal(await win.js('return Boolean(document.querySelector(".rail .job"));'), false);
      await win.signIn();
      await win.js('await window.__OMNIDESK__.invoke("clip_set_settings", { autoSend: false, autoReceiveFrom: [] }); return true;');
    },
  ],
];
