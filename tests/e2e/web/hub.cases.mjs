// The live hub against the stand-in: one connection per page with the token in
// its query, every pushed message reaching its store, event or native command.
import assert from 'node:assert/strict';

const EVENTS = ['clip:event', 'sync:refresh', 'assistant:tasks-changed', 'dropbox:received', 'mail:received', 'agent:jobs-changed'];

// Collects the page's window events as [name, detail].
const recordEvents = (p) =>
  p.evaluate((names) => {
    window.__events = [];
    for (const n of names) window.addEventListener(n, (e) => window.__events.push([n, e.detail]));
  }, EVENTS);
const eventsOf = (p) => p.evaluate(() => window.__events.map((e) => e[0]));

// Messages whose effect is an entry of the notification centre: [target, payload, title, message].
const NOTICES = [
  ['SyncConflict', { path: '/a.txt' }, 'Senkron çakışması', '/a.txt iki cihazda aynı anda değişti. Senkronizasyon → Çakışmalar'],
  ['SyncDeviceAdded', { name: 'Laptop' }, 'Yeni cihaz', "Laptop senkrona eklendi. Aynalamak için Senkronizasyon'a bak."],
  ['SyncShareAdded', { ownerUsername: 'ayse', path: '/Proje' }, 'Senkron paylaşımı', 'ayse seninle senkron paylaştı: /Proje'],
  ['AssistantTaskRun', { taskId: 4, title: 'Yedek', status: 'done', pendingCount: 2 }, 'Görev: Yedek', 'Tamamlandı · 2 işlem onayını bekliyor'],
  ['ReceiveNotification', { id: 901, type: 'info', title: 'Sunucudan', message: 'kayıtlı bildirim' }, 'Sunucudan', 'kayıtlı bildirim'],
  ['ReceiveNotification', { type: 'dropbox_received', title: 'Kutu', message: 'a.pdf geldi' }, 'Kutu', 'a.pdf geldi'],
  ['MailReceived', { fromName: 'Ali', subject: 'Toplantı', messageId: 'm-1' }, 'Ali', 'Toplantı'],
  ['ReceiveToast', { type: 'success', message: 'Kaydedildi' }, 'Bildirim', 'Kaydedildi'],
  ['ReceiveReminder', { noteTitle: 'Süt', message: 'al' }, 'Hatırlatıcı: Süt', 'al'],
  ['ReceiveServiceReminder', { serviceType: 'VPS', message: 'süre doluyor' }, 'Servis hatırlatıcı (VPS)', 'süre doluyor'],
  ['ReceiveFileShare', { itemType: 'file', ownerUsername: 'ayse', itemName: 'rapor.pdf' }, 'Yeni paylaşım', 'ayse sizinle bir dosya paylaştı: rapor.pdf'],
  ['ReceiveSharedFolderUpdate', { actionByUsername: 'ayse', action: 'add', fileName: 'b.txt' }, 'Paylaşılan klasör', 'ayse bir dosya ekledi: b.txt'],
  ['ReceiveFriendRequest', { requestId: 77, senderId: 2, senderUsername: 'ayse' }, 'Arkadaşlık isteği', 'ayse size arkadaşlık isteği gönderdi'],
  ['FriendRequestAccepted', { friendUsername: 'ayse' }, 'Arkadaşlık', 'ayse isteğinizi kabul etti'],
  ['ReceiveChatMessage', { id: 5, senderId: 2, receiverId: 1, senderUsername: 'ayse', messageType: 'text', content: 'selam', isMine: false, createdAt: new Date().toISOString() }, 'ayse', 'selam'],
  ['UserUpdated', { badge: 'staff' }, 'Profil', 'Rozetiniz güncellendi: staff'],
];
// Messages with no entry of their own; their effect is checked otherwise.
const QUIET = [
  ['SyncChanged', {}],
  ['SyncDeviceRevoked', {}],
  ['SyncRootsChanged', {}],
  ['SyncMirrorsChanged', { deviceId: 3, mirrors: [] }],
  ['SyncIgnoreChanged', {}],
  ['ClipboardAdded', { id: 1, kind: 'text', text: 'kopya', deviceName: 'Telefon' }],
  ['ClipboardRemoved', { id: 1 }],
  ['AgentProgress', { key: 'thinking' }],
  ['AppUpdateAvailable', {}],
  ['ModulesChanged', { disabled: [], message: null }],
  ['FriendRequestRejected', {}],
  ['FriendRemoved', { removedByUserId: 2 }],
  ['MessagesRead', { readByUserId: 2 }],
  ['UserTyping', { userId: 2 }],
];

const sectionsOf = (p) => p.locator('.topbar .sections button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')));

export const options = { commands: {} };

export default ({ api, control, freshPage, signIn, signedInPage, screenshot }) => {
  const connections = async () => (await (await fetch(`${api}/__test/hub/connections?hub=notifications`)).json());
  const invocations = async () => (await (await fetch(`${api}/__test/hub/invocations`)).json());
  const waitFor = async (what, test, ms = 10000) => {
    const until = Date.now() + ms;
    for (;;) {
      const v = await what();
      if (test(v)) return v;
      if (Date.now() > until) assert.fail(`timed out: ${JSON.stringify(v)}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const push = (target, payload, to = { user: 1 }) => control('/__test/hub/push', { ...to, target, arguments: [payload] });

  return [
    [
      'the signed-in page holds one connection with its token in the query; each message shows its effect',
      async () => {
        const p = await freshPage('/login');
        const sockets = [];
        p.on('websocket', (ws) => sockets.push(ws.url()));
        await waitFor(connections, (l) => l.length === 1 && l[0].user === null);
        await signIn(p, 'demo', 'demo-pass');
        await waitFor(connections, (l) => l.length === 1 && l[0].user === 1);
        // The browser reports a socket a moment after the stand-in sees it.
        await waitFor(() => sockets, (l) => l.some((u) => /\/hubs\/notifications\?access_token=[^&]+/.test(u)));
        await recordEvents(p);
        assert.equal(NOTICES.length + QUIET.length + 1, 31); // and DeviceAgentJob, checked in desktop mode
        for (const [target, payload] of [...NOTICES, ...QUIET]) await push(target, payload);
        await p.getByRole('button', { name: 'Bildirimler' }).click();
        for (const [, , title, message] of NOTICES) {
          await p.locator('.np .row', { hasText: title }).filter({ hasText: message }).first().waitFor({ timeout: 8000 });
        }
        await screenshot(p, 'notifications');
        assert.deepEqual(
          [...new Set(await eventsOf(p))].sort(),
          ['assistant:tasks-changed', 'clip:event', 'dropbox:received', 'mail:received', 'sync:refresh'],
        );
        await p.locator('.np .row', { hasText: 'Yeni paylaşım' }).click();
        await p.waitForURL(/\/storage\/shared$/);
        await p.close();
      },
    ],
    [
      'module switches reach the anonymous connection after sign-out',
      async () => {
        const p = await signedInPage('/home');
        await waitFor(connections, (l) => l.length === 1 && l[0].user === 1);
        await p.getByRole('button', { name: 'Oturumu kapat' }).click();
        await waitFor(connections, (l) => l.length === 1 && l[0].user === null);
        assert.ok((await sectionsOf(p)).includes('Sunucu'));
        await push('ModulesChanged', { disabled: ['server'], message: 'Bakımda' }, { all: true });
        await waitFor(() => sectionsOf(p), (s) => !s.includes('Sunucu'));
        await p.close();
      },
    ],
    [
      'a dropped connection shows the hub down, then connects and registers again',
      async () => {
        const p = await signedInPage('/home', {
          desktop: true,
          commands: { agent_identity: { deviceId: 3, deviceKey: 'k3' }, sync_start: null, clip_start: null },
        });
        await waitFor(invocations, (l) => l.filter((c) => c.target === 'RegisterAgentDevice').length === 1);
        const [first] = (await invocations()).filter((c) => c.target === 'RegisterAgentDevice');
        assert.deepEqual([first.user, first.arguments], [1, [3, 'k3']]);
        await control('/__test/hub/fail', { target: 'RegisterAgentDevice', error: 'device_revoked_or_unknown' });
        await p.locator('.topbar').waitFor();
        await p.evaluate(() => {
          window.__downSeen = false;
          new MutationObserver(() => {
            if (document.querySelector('.topbar .conn')) window.__downSeen = true;
          }).observe(document.body, { subtree: true, childList: true });
        });
        await control('/__test/hub/close', { user: 1, allowReconnect: true });
        await waitFor(() => p.evaluate(() => window.__downSeen), (seen) => seen === true);
        await p.getByText('Canlı bağlantı yok').waitFor({ state: 'detached', timeout: 15000 });
        await waitFor(invocations, (l) => l.filter((c) => c.target === 'RegisterAgentDevice').length === 2);
        await p.close();
      },
    ],
    [
      'desktop mode: pushes reach the native side; a job on the anonymous connection runs nothing',
      async () => {
        const p = await signedInPage('/home', {
          desktop: true,
          commands: {
            agent_identity: null,
            sync_start: null,
            sync_stop: null,
            clip_start: null,
            sync_pull_now: null,
            clip_received: true,
            agent_run_job: null,
            sync_config: { deviceId: null },
          },
        });
        await waitFor(connections, (l) => l.length === 1 && l[0].user === 1);
        const calls = (cmd) => p.evaluate((c) => window.__FAKE__.callsOf(c).map((x) => x.args), cmd);
        const started = (await calls('sync_start')).length;
        assert.ok(started >= 1);
        await push('SyncChanged', {});
        await push('SyncIgnoreChanged', {});
        await push('ClipboardAdded', { id: 9, kind: 'text', text: 'uzaktan', deviceName: 'Telefon' });
        await push('DeviceAgentJob', { jobId: 1, kind: 'ssh_exec' });
        await waitFor(() => calls('agent_run_job'), (l) => l.length === 1);
        await waitFor(() => calls('sync_pull_now'), (l) => l.length >= 1);
        await waitFor(() => calls('sync_start'), (l) => l.length === started + 1);
        assert.deepEqual(await calls('clip_received'), [{ item: { id: 9, kind: 'text', text: 'uzaktan', deviceName: 'Telefon' } }]);
        await p.getByText('Telefon: uzaktan panona alındı').waitFor();
        await p.evaluate(() => window.__FAKE__.emit('agent:job', { jobId: 1, status: 'running', label: 'ssh: uptime' }));
        await p.locator('.rail .job .pi-sparkles').waitFor();
        await p.getByRole('button', { name: 'Oturumu kapat' }).click();
        await waitFor(connections, (l) => l.length === 1 && l[0].user === null);
        await push('DeviceAgentJob', { jobId: 2, kind: 'ssh_exec' }, { all: true });
        await push('ReceiveToast', { type: 'info', message: 'herkese' }, { all: true });
        await p.getByText('herkese').waitFor();
        assert.equal((await calls('agent_run_job')).length, 1);
        assert.ok((await calls('sync_stop')).length >= 1);
        await p.close();
      },
    ],
  ];
};
