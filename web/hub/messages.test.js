import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { installFakeNative } from '../core/native/fake.js';
import { stubFetch } from '../testing/stubFetch.js';

// The hub's message table, row by row, against the real stores.
let fake = null;

async function load({ desktop = false, commands = {}, http } = {}) {
  vi.resetModules();
  if (desktop) {
    fake = installFakeNative({
      commands: { app_platform: 'linux-x86_64', ...commands },
      http: http || (() => ({ status: 404, body: '{}' })),
    });
    await (await import('../core/platform.js')).initPlatform();
  }
  setActivePinia(createPinia());
  const { MESSAGES, timeOf } = await import('./messages.js');
  const notifications = (await import('../core/notifications.js')).useNotificationsStore();
  const friends = (await import('../features/friends/store.js')).useFriendsStore();
  return { MESSAGES, timeOf, notifications, friends };
}

// Window events raised while the test runs, as [name, detail].
let raised;
const record = (e) => raised.push([e.type, e.detail]);
const EVENTS = ['clip:event', 'sync:refresh', 'assistant:tasks-changed', 'dropbox:received', 'mail:received'];

beforeEach(() => {
  vi.useFakeTimers();
  stubFetch({});
  raised = [];
  for (const name of EVENTS) window.addEventListener(name, record);
});
afterEach(() => {
  for (const name of EVENTS) window.removeEventListener(name, record);
  vi.useRealTimers();
  vi.unstubAllGlobals();
  if (fake) fake.uninstall();
  fake = null;
});

const entryOf = ({ kind, title, message, source, path }) => ({ kind, title, message, source, path });

// Runs one message and lets fallbacks (3 s) land; gives the entries made.
async function run(ctx, name, payload, token = '') {
  await ctx.MESSAGES[name](payload, { token });
  await vi.advanceTimersByTimeAsync(3100);
  return ctx.notifications.items.map(entryOf);
}

describe('message table', () => {
  it('handles every message of the hub', async () => {
    const { MESSAGES } = await load();
    expect(Object.keys(MESSAGES)).toHaveLength(30);
  });

  it.each([
    ['SyncConflict', {}, ['warning', 'Senkron çakışması', 'Bir dosya iki cihazda aynı anda değişti. Senkronizasyon → Çakışmalar', 'sync', '/storage/sync']],
    ['SyncDeviceAdded', {}, ['info', 'Yeni cihaz', "Bir cihaz senkrona eklendi. Aynalamak için Senkronizasyon'a bak.", 'sync', '/storage/sync']],
    ['SyncShareAdded', {}, ['info', 'Senkron paylaşımı', 'Bir arkadaşın seninle senkron paylaştı: ', 'sync', '/storage/sync']],
    ['ReceiveToast', { type: 'error' }, ['error', 'Bildirim', '', 'system', undefined]],
    ['ReceiveReminder', {}, ['warning', 'Hatırlatıcı', '', 'reminder', '/storage/notes']],
    ['ReceiveReminder', { noteTitle: 'Süt', message: 'al' }, ['warning', 'Hatırlatıcı: Süt', 'al', 'reminder', '/storage/notes']],
    ['ReceiveServiceReminder', {}, ['warning', 'Servis hatırlatıcı (servis)', '', 'reminder', undefined]],
    ['ReceiveFileShare', { itemType: 'file', ownerUsername: 'ali', itemName: 'a.txt' }, ['info', 'Yeni paylaşım', 'ali sizinle bir dosya paylaştı: a.txt', 'share', '/storage/shared']],
    ['ReceiveFileShare', { itemType: 'folder', ownerUsername: 'ali', itemName: 'X' }, ['info', 'Yeni paylaşım', 'ali sizinle bir klasör paylaştı: X', 'share', '/storage/shared']],
    ['ReceiveSharedFolderUpdate', { actionByUsername: 'ali', action: 'remove', fileName: 'b' }, ['info', 'Paylaşılan klasör', 'ali bir dosya sildi: b', 'share', '/storage/shared']],
    ['FriendRequestAccepted', { friendUsername: 'veli' }, ['success', 'Arkadaşlık', 'veli isteğinizi kabul etti', 'friend', undefined]],
    ['ReceiveFriendRequest', { senderUsername: 'can' }, ['info', 'Arkadaşlık isteği', 'can size arkadaşlık isteği gönderdi', 'friend', undefined]],
    ['UserUpdated', { badge: 'staff' }, ['success', 'Profil', 'Rozetiniz güncellendi: staff', 'system', undefined]],
    ['MailReceived', { from: 'a@b.c' }, ['info', 'a@b.c', '(konu yok)', 'mail', '/server/mail?box=mirola&s=']],
    ['MailReceived', { fromName: 'Ali', from: 'a@b.c', subject: 'Ç & ş', messageId: '<m 1>' }, ['info', 'Ali', 'Ç & ş', 'mail', '/server/mail?box=mirola&msg=%3Cm%201%3E&s=%C3%87%20%26%20%C5%9F']],
  ])('%s %j', async (name, payload, [kind, title, message, source, path]) => {
    const ctx = await load();
    expect(await run(ctx, name, payload)).toEqual([{ kind, title, message, source, path }]);
  });

  it.each([
    ['done, no summary, two pending', { taskId: 4, status: 'done', pendingCount: 2 }, ['warning', 'Görev: #4', 'Tamamlandı · 2 işlem onayını bekliyor']],
    ['error', { taskId: 4, title: 'Yedek', status: 'error' }, ['error', 'Görev: Yedek', 'Hata ile bitti']],
    ['a long summary', { taskId: 4, title: 'T', status: 'done', summary: 'x'.repeat(200) }, ['success', 'Görev: T', 'x'.repeat(160)]],
  ])('AssistantTaskRun: %s', async (_, payload, [kind, title, message]) => {
    const ctx = await load();
    expect(await run(ctx, 'AssistantTaskRun', payload)).toEqual([
      { kind, title, message, source: 'assistant_task', path: '/assistant?tab=tasks' },
    ]);
    expect(raised).toEqual([['assistant:tasks-changed', payload]]);
  });

  it('a stored notification without an id is a local entry and still raises its event', async () => {
    const ctx = await load();
    const payload = { type: 'dropbox_received', title: 'Geldi', message: 'a.pdf', timestamp: '2025-03-31T10:00:00Z' };
    await run(ctx, 'ReceiveNotification', payload);
    const [e] = ctx.notifications.items;
    expect([e.source, e.kind, e.title, e.serverId, e.at]).toEqual(['system', 'success', 'Geldi', undefined, Date.parse(payload.timestamp)]);
    await run(ctx, 'ReceiveNotification', { id: 9, type: 'assistant_task', title: 'T' });
    expect(ctx.notifications.items.map((x) => x.id)).toContain('s9');
    expect(raised.map((r) => r[0])).toEqual(['dropbox:received', 'assistant:tasks-changed']);
  });

  it('mail marked as spam is ignored', async () => {
    const ctx = await load();
    expect(await run(ctx, 'MailReceived', { spam: true, from: 'x', subject: 's' })).toEqual([]);
    expect(raised).toEqual([]);
  });

  it('a chat message is noticed only when the friends store says it is unseen', async () => {
    const ctx = await load();
    const answers = [false, true, true];
    vi.spyOn(ctx.friends, 'onMessage').mockImplementation(() => answers.shift());
    for (const m of [
      { senderUsername: 'ali', messageType: 'text', content: 'selam' },
      { senderUsername: 'ali', messageType: 'image' },
      { senderUsername: 'ali', messageType: 'file' },
    ]) {
      await run(ctx, 'ReceiveChatMessage', m);
    }
    expect(ctx.notifications.items.map((e) => e.message).sort()).toEqual(['📎 Dosya', '📷 Fotoğraf']);
  });

  it('friend rows reach the friends store only with their field', async () => {
    const ctx = await load();
    const spies = ['onFriendRemoved', 'onRead', 'onTyping', 'onFriendRequest'].map((n) => vi.spyOn(ctx.friends, n));
    await run(ctx, 'FriendRemoved', {});
    await run(ctx, 'MessagesRead', {});
    await run(ctx, 'UserTyping', {});
    await run(ctx, 'ReceiveFriendRequest', { requestId: 3 });
    expect(spies.map((s) => s.mock.calls.length)).toEqual([0, 0, 0, 0]);
    await run(ctx, 'FriendRemoved', { removedByUserId: 5 });
    await run(ctx, 'MessagesRead', { readByUserId: 5 });
    await run(ctx, 'UserTyping', { userId: 5 });
    await run(ctx, 'ReceiveFriendRequest', { requestId: 3, senderId: 5, timestamp: '2025-01-02T03:04:05Z' });
    expect(spies.map((s) => s.mock.calls[0][0])).toEqual([
      5,
      5,
      5,
      { id: 3, senderId: 5, senderUsername: '', senderAvatarFileId: undefined, senderBadge: undefined, createdAt: '2025-01-02T03:04:05.000Z' },
    ]);
  });

  it.each([
    ['an ISO text', '2025-03-31T10:00:00Z', Date.parse('2025-03-31T10:00:00Z')],
    ['a text that is no date', 'yarın', 'now'],
    ['a number', 1700000000000, 'now'],
  ])('the time of a push from %s', async (_, timestamp, expected) => {
    const { timeOf } = await load();
    vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
    expect(timeOf(timestamp)).toBe(expected === 'now' ? Date.now() : expected);
  });
});

describe('mirrors pushed from another device', () => {
  const devices = [
    { id: 7, name: 'Bu', platform: 'linux' },
    { id: 8, name: 'Öteki', platform: 'linux' },
  ];
  const http = (req) =>
    req.url.endsWith('/api/sync/devices') ? { status: 200, body: JSON.stringify(devices) } : { status: 200, body: '[]' };
  const mirrors = [{ sourceDeviceId: 8, sourcePath: '', enabled: true }];

  it.each([
    ['applied', 7, 7, true, 1, true],
    ['nothing to download', 7, 7, false, 0, true],
    ['refused by the engine', 7, 7, new Error('busy'), 0, false],
    ['for another device', 7, 8, true, 0, true],
    ['on a device not set up', null, 7, true, 0, true],
  ])('%s', async (_, configured, target, answer, noticed, refreshed) => {
    const ctx = await load({
      desktop: true,
      http,
      commands: {
        sync_config: { deviceId: configured, roots: [], mirrors: [] },
        sync_default_mirror_root: '/home/omni/Mirola',
        sync_apply_mirrors: () => (answer instanceof Error ? Promise.reject(answer) : answer),
      },
    });
    await run(ctx, 'SyncMirrorsChanged', { deviceId: target, mirrors });
    expect(ctx.notifications.items.map((e) => e.message)).toEqual(
      noticed ? ['Bu cihazın aynaları başka cihazdan güncellendi; indirme başladı.'] : [],
    );
    expect(raised.map((r) => r[0])).toEqual(refreshed ? ['sync:refresh'] : []);
    const applied = fake.callsOf('sync_apply_mirrors');
    expect(applied.map((c) => c.args)).toEqual(configured === target ? [{ mirrors }] : []);
  });
});
