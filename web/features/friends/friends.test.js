import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises } from '@vue/test-utils';
import { stubFetch } from '../../testing/stubFetch.js';
import { useFriendsStore } from './store.js';
import { chatApi, friendsApi } from './friendsApi.js';
import { bubbleSize, dayLabel, messageSummary, previewText, separatorBefore } from './chatText.js';

const msg = (id, over = {}) => ({ id, senderId: 2, receiverId: 1, senderUsername: 'ayse', messageType: 'text', content: `m${id}`, isMine: false, isRead: false, createdAt: '2025-03-05T10:00:00Z', ...over });
const page = (n, from = 1) => Array.from({ length: n }, (_, i) => msg(from + i));

let store;
beforeEach(() => {
  setActivePinia(createPinia());
  store = useFriendsStore();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('onMessage', () => {
  beforeEach(() => {
    store.friends = [{ id: 9, friendId: 2, username: 'ayse', isOnline: true, unreadCount: 0 }];
    store.conversations = [
      { friendId: 3, friendUsername: 'yeni', unreadCount: 0, lastMessage: msg(4, { senderId: 3 }) },
      { friendId: 2, friendUsername: 'ayse', unreadCount: 0, lastMessage: msg(5) },
    ];
    store.messages = { 2: [msg(5)] };
  });

  it('an own echo with a known id changes nothing', () => {
    stubFetch();
    const before = JSON.stringify([store.conversations, store.messages]);
    expect(store.onMessage(msg(5, { isMine: true, senderId: 1, receiverId: 2 }))).toBe(false);
    expect(JSON.stringify([store.conversations, store.messages])).toBe(before);
  });

  it('an own message from another device lands in the receiver\'s conversation without a counter', () => {
    stubFetch();
    expect(store.onMessage(msg(6, { isMine: true, senderId: 1, receiverId: 2 }))).toBe(false);
    expect(store.messages[2].map((m) => m.id)).toEqual([5, 6]);
    expect(store.conversations[0]).toMatchObject({ friendId: 2, unreadCount: 0 });
    expect(store.badge).toBe(0);
  });

  it('a stranger opens a new first conversation named after the sender, offline, unread 1', () => {
    stubFetch();
    expect(store.onMessage(msg(7, { senderId: 44, senderUsername: 'yabancı' }))).toBe(true);
    expect(store.conversations[0]).toMatchObject({ friendId: 44, friendUsername: 'yabancı', isOnline: false, unreadCount: 1 });
    expect(store.badge).toBe(1);
  });

  it('with the panel open on one friend: a message from them is read, one from another counts', async () => {
    const api = stubFetch({ 'POST /chat/read/2': { status: 200, body: {} } });
    store.panelOpen = true;
    store.activeFriendId = 2;
    expect(store.onMessage(msg(8))).toBe(false);
    await flushPromises();
    expect(api.requests.map((r) => `${r.method} ${r.path}`)).toEqual(['POST /chat/read/2']);
    expect(store.onMessage(msg(9, { senderId: 3, senderUsername: 'yeni' }))).toBe(true);
    await flushPromises();
    expect(store.conversations.find((c) => c.friendId === 3).unreadCount).toBe(1);
    expect(store.badge).toBe(1);
    expect(api.requests).toHaveLength(1);
  });
});

describe('paging', () => {
  it.each([
    [50, true],
    [49, false],
  ])('a first page of %i sets hasMore %s', async (n, more) => {
    stubFetch({ 'GET /chat/messages/2': { body: { messages: page(n).reverse() } } });
    await store.loadMessages(2);
    expect(store.hasMore[2]).toBe(more);
    expect(store.messages[2][0].id).toBe(1);
  });

  it('an older page goes in front with beforeId; an empty one clears hasMore', async () => {
    const api = stubFetch({
      'GET /chat/messages/2?limit=50': { body: { messages: page(50, 51) } },
      'GET /chat/messages/2?limit=50&beforeId=51': { body: { messages: page(50, 1) } },
      'GET /chat/messages/2?limit=50&beforeId=1': { body: { messages: [] } },
    });
    await store.loadMessages(2);
    await store.loadOlder(2);
    expect(store.messages[2]).toHaveLength(100);
    expect(store.hasMore[2]).toBe(true);
    await store.loadOlder(2);
    expect(store.hasMore[2]).toBe(false);
    await store.loadOlder(2);
    expect(api.requests).toHaveLength(3);
  });

  it('a push into a never-opened conversation still lets open load its history', async () => {
    const api = stubFetch({ 'GET /chat/messages/2': { body: { messages: page(3) } }, 'POST /chat/read/2': { body: {} } });
    store.onMessage(msg(4));
    await store.open(2);
    expect(store.activeMessages.map((m) => m.id)).toEqual([1, 2, 3, 4]);
    expect(api.requests.map((r) => r.method + ' ' + r.path.split('?')[0])).toEqual(['GET /chat/messages/2', 'POST /chat/read/2']);
    expect(store.panelOpen).toBe(true);
  });

  it('a push and a send that land while the first page loads are kept after it', async () => {
    let answer;
    stubFetch({
      'GET /chat/messages/2': () => new Promise((r) => (answer = r)),
      'POST /chat/messages': { body: { message: msg(12, { isMine: true, senderId: 1, receiverId: 2 }) } },
    });
    const loading = store.loadMessages(2);
    await flushPromises();
    store.onMessage(msg(11));
    await store.send(2, 'selam');
    answer({ body: { messages: page(10) } });
    await loading;
    expect(store.messages[2].map((m) => m.id)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
  });

  it('an empty first page keeps what landed meanwhile', async () => {
    stubFetch({ 'GET /chat/messages/2': { body: { messages: [] } } });
    store.onMessage(msg(3));
    await store.loadMessages(2);
    expect(store.messages[2].map((m) => m.id)).toEqual([3]);
    expect(store.hasMore[2]).toBe(false);
  });

  it('reset forgets paging flags and search hits, so the next account loads its history', async () => {
    const api = stubFetch({ 'GET /chat/messages/2': { body: { messages: page(50) } }, 'POST /chat/read/2': { body: {} } });
    await store.open(2);
    store.searchResults = [{ id: 5, username: 'x' }];
    store.reset();
    expect(store.hasMore).toEqual({});
    expect(store.searchResults).toEqual([]);
    expect(store.activeFriendId).toBe(null);
    await store.open(2);
    expect(api.requests.filter((r) => r.method === 'GET')).toHaveLength(2);
  });
});

describe('timing', () => {
  it('typing in two conversations within 2500 ms sends one signal', () => {
    vi.useFakeTimers();
    const sent = [];
    vi.spyOn(chatApi, 'typing').mockImplementation((id) => sent.push(id));
    store.sendTyping(2);
    vi.advanceTimersByTime(1000);
    store.sendTyping(3);
    vi.advanceTimersByTime(1499);
    store.sendTyping(2);
    expect(sent).toEqual([2]);
    vi.advanceTimersByTime(1);
    store.sendTyping(3);
    expect(sent).toEqual([2, 3]);
  });

  it('signals at 0 and 2000 ms keep the friend typing until 5000 ms', () => {
    vi.useFakeTimers();
    store.onTyping(2);
    vi.advanceTimersByTime(2000);
    store.onTyping(2);
    vi.advanceTimersByTime(2999);
    expect(store.isTyping(2)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(store.isTyping(2)).toBe(false);
    expect(store.typing).toEqual({});
  });

  it('loadAll twice within 15 s loads once; forced always loads', async () => {
    vi.useFakeTimers();
    const api = stubFetch({ 'GET /friends': { body: { friends: [{ friendId: 2, username: 'ayse' }] } }, 'GET /chat/conversations': { status: 500, body: {} } });
    store.conversations = [{ friendId: 3 }];
    await store.loadAll();
    vi.advanceTimersByTime(14000);
    await store.loadAll();
    expect(api.requests).toHaveLength(4);
    expect(store.friends).toHaveLength(1);
    expect(store.conversations).toEqual([{ friendId: 3 }]);
    await store.loadAll(true);
    expect(api.requests).toHaveLength(8);
    vi.advanceTimersByTime(15000);
    await store.loadAll();
    expect(api.requests).toHaveLength(12);
  });
});

describe('search and requests', () => {
  it.each([['a'], ['   '], [' b ']])('"%s" sends nothing', async (text) => {
    const api = stubFetch();
    store.searchResults = [{ id: 1 }];
    await store.search(text);
    expect(api.requests).toHaveLength(0);
    expect(store.searchResults).toEqual([]);
  });

  it('the trimmed text goes URL-encoded', async () => {
    const api = stubFetch({ 'GET /friends/search': { body: { users: [{ id: 2 }] } } });
    await store.search(' ay ş ');
    expect(api.requests[0].path).toBe('/friends/search?q=ay%20%C5%9F');
    expect(store.searchResults).toEqual([{ id: 2 }]);
  });

  it('a sent request marks the hit; a cancel puts it back; failures give the texts', async () => {
    stubFetch({
      'POST /friends/requests': { body: { requestId: 77 } },
      'DELETE /friends/requests/77': { body: {} },
      'GET /friends/requests/outgoing': { body: { requests: [{ id: 77 }] } },
      'GET /friends/requests/incoming': { body: { requests: [] } },
    });
    store.searchResults = [{ id: 5, friendshipStatus: 'none', requestId: null }];
    expect(await store.sendRequest(5)).toBe(null);
    expect(store.searchResults[0]).toMatchObject({ friendshipStatus: 'pending_sent', requestId: 77 });
    expect(store.outgoing).toEqual([{ id: 77 }]);
    expect(await store.cancel(77)).toBe(null);
    expect(store.searchResults[0]).toMatchObject({ friendshipStatus: 'none', requestId: null });
    expect(await store.accept(1)).toBe('yok');
    stubFetch({ 'POST /friends/requests/1/reject': { status: 500, body: '' } });
    expect(await store.reject(1)).toBe('HTTP 500');
  });

  it('a pushed request goes in front once; removal closes the open conversation', () => {
    store.onFriendRequest({ id: 1 });
    store.onFriendRequest({ id: 2 });
    store.onFriendRequest({ id: 1 });
    expect(store.incoming.map((q) => q.id)).toEqual([2, 1]);
    store.friends = [{ friendId: 2 }];
    store.conversations = [{ friendId: 2 }];
    store.activeFriendId = 2;
    store.onFriendRemoved(2);
    expect([store.friends, store.conversations, store.activeFriendId]).toEqual([[], [], null]);
  });

  it('onRead marks only own unread loaded messages', () => {
    store.messages = { 2: [msg(1, { isMine: true }), msg(2)] };
    store.onRead(2);
    expect(store.messages[2].map((m) => m.isRead)).toEqual([true, false]);
  });
});

describe('attachments', () => {
  it('one blob request per file id, a failure retried later, typed by the file name as a raster picture only', async () => {
    let calls = 0;
    stubFetch({
      'GET /chat/file/f1': () => ({ body: 'png', headers: { 'content-type': 'text/html' } }),
      'GET /chat/file/f2': () => (++calls === 1 ? { status: 500, body: '' } : { body: '<svg onload=alert(1)>', headers: { 'content-type': 'image/svg+xml' } }),
    });
    const created = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => (created.push(b.type), `blob:${created.length}`));
    const [a, b] = await Promise.all([store.fileUrl('f1', 'foto.PNG'), store.fileUrl('f1', 'foto.PNG')]);
    expect(a).toBe('blob:1');
    expect(b).toBe('blob:1');
    expect(await store.fileUrl('f2', 'çizim.svg')).toBe('');
    expect(await store.fileUrl('f2', 'çizim.svg')).toBe('blob:2');
    expect(await store.fileUrl('f2', 'çizim.svg')).toBe('blob:2');
    expect(created).toEqual(['image/png', 'application/octet-stream']);
  });
});

describe('chat texts', () => {
  const now = new Date(2025, 2, 7, 12, 0);
  it.each([
    [{ messageType: 'image' }, '📷 Fotoğraf'],
    [{ messageType: 'file', fileName: 'a.pdf' }, '📎 a.pdf'],
    [{ messageType: 'file' }, '📎 Dosya'],
    [{ messageType: 'text', content: 'selam' }, 'selam'],
    [{ messageType: 'text' }, ''],
  ])('summary of %o', (m, text) => expect(messageSummary(m)).toBe(text));

  it('own previews start with "Sen: "', () => {
    expect(previewText({ isMine: true, messageType: 'image' })).toBe('Sen: 📷 Fotoğraf');
    expect(previewText(undefined)).toBe('');
  });

  it.each([
    [new Date(2025, 2, 7, 8), 'Bugün'],
    [new Date(2025, 2, 6, 23), 'Dün'],
    [new Date(2025, 2, 5, 9), '05 Mart 2025'],
  ])('separator for %s', (d, label) => expect(dayLabel(d, now)).toBe(label));

  it('a separator stands before the first message and on each change of day', () => {
    const list = [new Date(2025, 2, 5, 9), new Date(2025, 2, 5, 22), new Date(2025, 2, 7, 1)].map((d) => ({ createdAt: d.toISOString() }));
    expect(list.map((_, i) => separatorBefore(list, i, now))).toEqual(['05 Mart 2025', '', 'Bugün']);
  });

  it.each([
    [0, ''],
    [undefined, ''],
    [512, '512.0 B'],
    [1536, '1.5 KB'],
  ])('bubble size %s → "%s"', (n, text) => expect(bubbleSize(n)).toBe(text));
});

describe('friendsApi and chatApi', () => {
  it.each([
    [() => friendsApi.accept('a/b'), 'POST', '/friends/requests/a%2Fb/accept'],
    [() => friendsApi.cancel(7), 'DELETE', '/friends/requests/7'],
    [() => friendsApi.remove('x y'), 'DELETE', '/friends/x%20y'],
    [() => friendsApi.status(2), 'GET', '/friends/status/2'],
    [() => friendsApi.sendRequest(2), 'POST', '/friends/requests', { userId: 2 }],
    [() => chatApi.messages(2, 90), 'GET', '/chat/messages/2?limit=50&beforeId=90'],
    [() => chatApi.send(2, 'hi'), 'POST', '/chat/messages', { receiverId: 2, content: 'hi' }],
    [() => chatApi.delete('m/1'), 'DELETE', '/chat/messages/m%2F1'],
    [() => chatApi.fileBlob('f/1'), 'GET', '/chat/file/f%2F1'],
  ])('%#: %s %s', async (call, method, path, body) => {
    const api = stubFetch({ [`${method} ${path.split('?')[0]}`]: { body: {} } });
    await call();
    expect(api.requests[0]).toMatchObject({ method, path });
    if (body) expect(api.requests[0].body).toEqual(body);
  });

  it('a file goes as the form fields receiverId (text) and file', async () => {
    const api = stubFetch({ 'POST /chat/messages/file': { body: { message: {} } } });
    await chatApi.sendFile(2, new File(['x'], 'a.txt'));
    const form = api.requests[0].body;
    expect([...form.keys()]).toEqual(['receiverId', 'file']);
    expect(form.get('receiverId')).toBe('2');
  });
});
