import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useNotificationsStore } from '../core/notifications.js';
import { useJobsStore } from '../core/jobs.js';
import { mapServerNotification } from '../core/notificationTypes.js';
import { ageText } from './icons.js';
import { stubFetch } from '../testing/stubFetch.js';

let api;
beforeEach(() => {
  vi.useFakeTimers();
  setActivePinia(createPinia());
  localStorage.setItem('authToken', 'tok');
  api = stubFetch({});
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const push = (id, type, extra = {}) => ({ id, type, title: '', message: 'm', createdAt: new Date().toISOString(), ...extra });

describe('notifications', () => {
  it('a stored notification within 3 s replaces the hub fallback; a later one does not', async () => {
    const n = useNotificationsStore();
    n.expect('file_share', { title: 'Yerel', source: 'share' });
    await vi.advanceTimersByTimeAsync(1000);
    n.addServer(push(1, 'file_share'));
    await vi.advanceTimersByTimeAsync(2500);
    expect(n.items.map((e) => e.title)).toEqual(['Yeni paylaşım']);
    n.expect('reminder', { title: 'Yerel hatırlatma', source: 'reminder' });
    await vi.advanceTimersByTimeAsync(3001);
    n.addServer(push(2, 'reminder'));
    expect(n.items.map((e) => e.title).sort()).toEqual(['Hatırlatıcı', 'Yeni paylaşım', 'Yerel hatırlatma'].sort());
  });

  it('keeps three toasts, each for 5 s; the entries stay', async () => {
    const n = useNotificationsStore();
    for (const t of ['a', 'b', 'c', 'd']) n.add({ title: t });
    expect(n.toasts.map((t) => t.title)).toEqual(['d', 'c', 'b']);
    expect(n.items).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(5000);
    expect(n.toasts).toEqual([]);
    expect(n.unread).toBe(4);
  });

  it('a listed platform notification is toasted again but not listed twice', () => {
    const n = useNotificationsStore();
    n.addServer(push(5, 'chat_message', { title: 'Ali' }));
    n.dismissToast('s5');
    n.addServer(push(5, 'chat_message', { title: 'Ali' }));
    expect(n.items).toHaveLength(1);
    expect(n.serverUnread).toBe(1);
    expect(n.toasts.map((t) => t.id)).toEqual(['s5']);
  });

  it('a toast shown again lasts 5 s from its second showing', async () => {
    const n = useNotificationsStore();
    n.addServer(push(6, 'chat_message', { title: 'Ali' }));
    await vi.advanceTimersByTimeAsync(3000);
    n.addServer(push(6, 'chat_message', { title: 'Ali' }));
    await vi.advanceTimersByTimeAsync(2500);
    expect(n.toasts.map((t) => t.id)).toEqual(['s6']);
    await vi.advanceTimersByTimeAsync(2500);
    expect(n.toasts).toEqual([]);
  });

  it('markRead sends only for unread platform entries', async () => {
    const n = useNotificationsStore();
    const local = n.add({ title: 'yerel' });
    n.addServer(push(9, 'reminder'));
    n.addServer(push(10, 'reminder', { readAt: 'x' }));
    n.markRead(local.id);
    n.markRead('s10');
    n.markRead('s9');
    n.markRead('s9');
    await vi.advanceTimersByTimeAsync(1);
    expect(api.requests.map((r) => `${r.method} ${r.path}`)).toEqual(['POST /notifications/9/read']);
    expect(n.serverUnread).toBe(0);
  });

  it('fetch keeps local entries and reads the counters', async () => {
    api.routes['GET /notifications'] = { body: { items: [push(3, 'usage_report')], unreadCount: 4 } };
    const n = useNotificationsStore();
    n.add({ title: 'yerel' });
    await n.hydrate();
    expect(n.items.map((e) => e.id)).toContain('s3');
    expect([n.serverUnread, n.nextBefore, n.unread]).toEqual([4, null, 5]);
  });

  it('a notification pushed while the list is on its way stays; one listed before is replaced by the answer', async () => {
    let answer;
    api.routes['GET /notifications'] = () => new Promise((r) => (answer = r));
    const n = useNotificationsStore();
    n.addServer(push(1, 'reminder'));
    const loading = n.fetch();
    await vi.advanceTimersByTimeAsync(1);
    n.addServer(push(2, 'reminder'));
    answer({ body: { items: [push(3, 'reminder')], unreadCount: 1 } });
    await loading;
    expect(n.items.map((e) => e.id).sort()).toEqual(['s2', 's3']);
    expect(n.serverUnread).toBe(2);
  });
});

describe('mapping', () => {
  it.each([
    [{ id: 1, type: 'abuse_takedown', message: 'Kaldırıldı.' }, { path: '/storage', kind: 'error', message: 'Kaldırıldı. İtiraz için: destek@mirola.app' }],
    [{ id: 2, type: 'abuse_takedown' }, { message: 'İtiraz için: destek@mirola.app', title: 'İçerik kaldırıldı' }],
    [{ id: 3, type: 'warning', title: 'T' }, { source: 'system', kind: 'warning', title: 'T' }],
    [{ id: 4, type: 'nope' }, { source: 'system', kind: 'info', title: 'Bildirim' }],
    [{ id: 5, type: 'mail_received', title: 'Ali', message: 'Konu & iş' }, { path: '/server/mail?box=mirola&msg=m%2F1&s=Konu%20%26%20i%C5%9F' }],
  ])('%j', (n, expected) => {
    const links = new Map([['Ali|Konu & iş', 'm/1']]);
    expect(mapServerNotification(n, links)).toMatchObject(expected);
  });

  it.each([
    [30e3, 'şimdi'],
    [5 * 60e3 + 59e3, '5 dk'],
    [3.9 * 3600e3, '3 sa'],
  ])('age of %i ms', (ms, text) => {
    expect(ageText(Date.now() - ms)).toBe(text);
  });
});

describe('jobs', () => {
  it('groups running jobs by path with a mean progress', () => {
    const j = useJobsStore();
    j.start({ id: 'a', label: 'Yükleme', path: '/storage/files', icon: 'pi pi-upload', progress: 0.2 });
    j.start({ id: 'b', label: 'İndirme', path: '/storage/files', icon: 'pi pi-download', progress: 0.6 });
    expect(j.byPath).toEqual([
      expect.objectContaining({ count: 2, progress: 0.4, label: '2 iş: Yükleme, İndirme', icon: 'pi pi-upload', cancellable: false }),
    ]);
    j.update('b', { progress: undefined });
    expect(j.byPath[0].progress).toBe(undefined);
  });

  it('a path works while any of its jobs is not an idle session', () => {
    const j = useJobsStore();
    j.start({ id: 'mail', label: 'Mail: a', path: '/server/mail', idle: true });
    j.start({ id: 'ssh', label: 'SSH: b', path: '/server/ssh', idle: true });
    j.start({ id: 'job', label: 'Asistan: c', path: '/server/ssh' });
    expect(j.byPath.map((g) => [g.path, g.working])).toEqual([
      ['/server/mail', false],
      ['/server/ssh', true],
    ]);
  });

  it('an error keeps the job listed for 1.5 s without progress', async () => {
    const j = useJobsStore();
    j.start({ id: 'x', label: 'x', path: '/p', progress: 0.5 });
    j.finish('x', 'error', 'koptu');
    expect(j.jobs[0]).toMatchObject({ status: 'error', note: 'koptu' });
    expect(j.jobs[0]).not.toHaveProperty('progress');
    await vi.advanceTimersByTimeAsync(1500);
    expect(j.jobs).toEqual([]);
  });

  it('cancelPath runs the cancel actions and finishes their jobs', async () => {
    const j = useJobsStore();
    const cancel = vi.fn(() => Promise.reject(new Error('x')));
    j.start({ id: 'c', label: 'c', path: '/db', cancel });
    j.start({ id: 'd', label: 'd', path: '/db' });
    await j.cancelPath('/db');
    expect(cancel).toHaveBeenCalled();
    expect(j.running.map((x) => x.id)).toEqual(['d']);
  });
});
