import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { answerLeftLast, heldRoutes } from '../../testing/heldRoutes.js';
import { createGuard, driftNeedsFix, expectedPosition, hubUrl, isAway, mediaUrl } from './playbackSync.js';

// The hub client library stands in for the network: each built connection
// records its URL, handlers and invocations, and tests deliver pushes.
const hubs = vi.hoisted(() => []);
vi.mock('@microsoft/signalr', () => {
  class Connection {
    constructor(url) {
      Object.assign(this, { url, handlers: {}, invoked: [], closers: [] });
      hubs.push(this);
    }
    on(name, fn) { this.handlers[name] = fn; }
    onclose(fn) { this.closers.push(fn); }
    onreconnecting() {}
    onreconnected() {}
    start() { return Promise.resolve(); }
    stop() { return Promise.resolve(); }
    invoke(...a) { this.invoked.push(a); return Promise.resolve(null); }
    push(name, payload) { return this.handlers[name](payload); }
  }
  class HubConnectionBuilder {
    withUrl(url) { this.url = url; return this; }
    withAutomaticReconnect(delays) { this.delays = delays; return this; }
    configureLogging() { return this; }
    build() { const c = new Connection(this.url); c.delays = this.delays; return c; }
  }
  return { HubConnectionBuilder, LogLevel: { Warning: 3 } };
});

beforeEach(() => {
  hubs.length = 0;
  localStorage.clear();
});
afterEach(() => {
  uninstallFake();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('playback sync', () => {
  const NOW = 1_000_000;
  const room = (fields) => ({ playbackPlaying: true, playbackTime: 10, playbackRate: 1, playbackUpdatedAtMs: NOW - 4000, ...fields });
  it.each([
    ['paused at 12', room({ playbackPlaying: false, playbackTime: 12 }), 0, 12],
    ['paused at a negative time', room({ playbackPlaying: false, playbackTime: -3 }), 0, 0],
    ['playing for 4 s', room(), 0, 14],
    ['playing, rate 2', room({ playbackRate: 2 }), 0, 18],
    ['playing, rate 0 counts as 1', room({ playbackRate: 0 }), 0, 14],
    ['playing, no rate counts as 1', room({ playbackRate: undefined }), 0, 14],
    ['a timestamp in the future adds nothing', room({ playbackUpdatedAtMs: NOW + 5000 }), 0, 10],
    ['the platform clock 1 s behind', room(), 1000, 13],
    ['a negative time while playing', room({ playbackTime: -10 }), 0, 0],
  ])('expected position: %s', (_, r, offset, expected) => expect(expectedPosition(r, offset, NOW)).toBeCloseTo(expected, 6));

  it.each([[10.4, false], [10.6, true], [9.4, true]])('a push of 10 s to a player at %s seeks: %s', (at, seeks) =>
    expect(isAway(at, 10)).toBe(seeks));

  it.each([
    ['1.2 s behind', {}, 18.8, false],
    ['1.6 s behind', {}, 18.4, true],
    ['1.6 s ahead', {}, 21.6, true],
    ['with control', { canControl: true }, 10, false],
    ['paused', { playing: false }, 10, false],
    ['nothing expected yet', { expected: 0 }, 5, false],
  ])('drift %s is corrected: %s', (_, fields, position, fixed) =>
    expect(driftNeedsFix({ canControl: false, playing: true, expected: 20, position, ...fields })).toBe(fixed));

  it('the guard holds for its time and a shorter one never cuts a longer one', () => {
    let t = 0;
    const guard = createGuard(() => t);
    expect(guard.active()).toBe(false);
    guard.set(800);
    t = 100;
    guard.set(400);
    t = 799;
    expect(guard.active()).toBe(true);
    t = 800;
    expect(guard.active()).toBe(false);
  });

  const base = 'https://api.test/api';
  it.each([
    ['the signed-in host', { currentFileStreamId: 'f1' }, { isHost: true, userToken: 'u t', memberToken: 'm' }, `${base}/storage/preview/f1?token=u%20t`],
    ['a guest', { currentFileStreamId: 'f1' }, { isHost: false, userToken: 'u', memberToken: 'm1' }, `${base}/storage/preview/f1?wpToken=m1`],
    ['a host with no sign-in', { currentFileStreamId: 'f1' }, { isHost: true, memberToken: 'm1' }, `${base}/storage/preview/f1?wpToken=m1`],
    ['nobody', { currentFileStreamId: 'f1' }, {}, `${base}/storage/preview/f1`],
    ['an id needing encoding', { currentFileStreamId: 'a/b c' }, {}, `${base}/storage/preview/a%2Fb%20c`],
    ['no stream', { currentFileStreamId: null }, { isHost: true, userToken: 'u' }, ''],
  ])('media address for %s', (_, r, who, url) => expect(mediaUrl(r, { apiBase: base, ...who })).toBe(url));

  it.each([['tok.en+1', 'https://api.test/hubs/watchparty?access_token=tok.en+1'], ['', 'https://api.test/hubs/watchparty']])(
    'hub URL with the user token %j',
    (token, url) => expect(hubUrl('https://api.test', token)).toBe(url),
  );
});

const ROOM = { id: 7, shortCode: 'ABCD23', name: 'Cuma', isActive: true, playbackPlaying: false, playbackTime: 0, playbackRate: 1, playbackUpdatedAtMs: 0 };
const JOIN = { sessionToken: 'wp-1', memberId: 5, status: 'approved', role: 'viewer', room: ROOM };

// The platform's answers to an approved viewer's join of room 7.
const JOINED = {
  'POST /watchparty/rooms/by-code/ABCD23/join': { status: 200, body: JOIN },
  'GET /watchparty/rooms/7/me': { status: 200, body: { memberId: 5, status: 'approved', role: 'viewer', canControl: false } },
  'GET /watchparty/rooms/7/members': { status: 200, body: [] },
  'GET /watchparty/rooms/7/messages': { status: 200, body: [] },
};

async function partyStore({ user, routes = {} } = {}) {
  const api = stubFetch({ ...JOINED, ...routes });
  await mountScreen(async () => ({ default: { render: () => null } }), { path: '/x', user });
  const { useWatchPartyStore } = await import('./store.js');
  const { useJobsStore } = await import('../../core/jobs.js');
  return { api, wp: useWatchPartyStore(), jobs: useJobsStore() };
}

describe('store', () => {

  it('joining stores the token, starts the job and sends X-WP-Token on every room call after', async () => {
    const { api, wp, jobs } = await partyStore();
    await wp.joinRoom('ABCD23', 'Ece');
    expect(api.requests[0].body).toEqual({ guestName: 'Ece' });
    expect(api.requests[0].headers['X-WP-Token']).toBeUndefined();
    expect(localStorage.getItem('wp_token_ABCD23')).toBe('wp-1');
    expect(jobs.running.map((j) => [j.id, j.label, j.path])).toEqual([['watch-party', 'Party ile İzle: Cuma', '/media/watch-party/ABCD23']]);
    await wp.fetchMembers(7);
    await wp.setMemberStatus(7, 9, 'kicked');
    await wp.setPlayback(7, true, 3, 1);
    const after = api.requests.slice(1);
    expect(after.map((r) => r.path)).toEqual(['/watchparty/rooms/7/me', '/watchparty/rooms/7/members',
      '/watchparty/rooms/7/members/9/status?status=kicked', '/watchparty/rooms/7/playback']);
    expect(after.every((r) => r.headers['X-WP-Token'] === 'wp-1')).toBe(true);
    expect(after[2].body).toBeUndefined();
    wp.resetRoomState();
    expect(jobs.running).toEqual([]);
  });

  it.each([
    ['"Misafir ismi gerekli" shows nothing', 'Misafir ismi gerekli', null],
    ['another refusal is flashed', 'Oda kapatılmış', 'Oda kapatılmış'],
  ])('a failed join: %s', async (_, error, flashed) => {
    const { wp } = await partyStore({ routes: { 'POST /watchparty/rooms/by-code/ABCD23/join': { status: 400, body: { error } } } });
    expect(await wp.joinRoom('ABCD23')).toBeNull();
    expect(wp.flash ? wp.flash.text : null).toBe(flashed);
  });

  it.each([
    ['signed in', { id: 1, username: 'demo' }, 'https://api.mirola.app/hubs/watchparty?access_token=test-token'],
    ['a guest', undefined, 'https://api.mirola.app/hubs/watchparty'],
  ])('the hub URL %s, its delays and JoinRoom with the token', async (_, user, url) => {
    const { wp } = await partyStore({ user });
    await wp.joinRoom('ABCD23', 'Ece');
    await wp.connectHub(7);
    await wp.connectHub(7);
    expect(hubs.map((h) => h.url)).toEqual([url]);
    expect(hubs[0].delays).toEqual([0, 2000, 5000, 10000, 30000]);
    expect(hubs[0].invoked).toEqual([['JoinRoom', 7, 'wp-1']]);
    expect(wp.hubConnected).toBe(true);
  });

  async function inRoom() {
    const s = await partyStore();
    await s.wp.joinRoom('ABCD23', 'Ece');
    await s.wp.connectHub(7);
    return { ...s, hub: hubs[0] };
  }

  it('chat keeps the newest 200 and a member listed twice joins once', async () => {
    const { wp, hub } = await inRoom();
    for (let i = 1; i <= 1000; i++) hub.push('ChatMessage', { id: i, memberName: 'a', message: `m${i}` });
    expect(wp.messages).toHaveLength(200);
    expect([wp.messages[0].id, wp.messages[199].id]).toEqual([801, 1000]);
    const m = { id: 9, name: 'Can', status: 'pending' };
    hub.push('MemberJoined', m);
    hub.push('MemberJoined', { ...m });
    expect(wp.members.map((x) => x.id)).toEqual([9]);
  });

  it('another member\'s action shows for 5 s after the last one; this member\'s own shows nothing', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { wp, hub } = await inRoom();
    hub.push('PlaybackChanged', { playing: true, time: 1, serverTime: 5, actorId: 5, actorName: 'Ece', action: 'oynattı' });
    expect(wp.lastAction).toBeNull();
    hub.push('PlaybackChanged', { playing: true, time: 1, actorId: 2, actorName: 'Ayşe', action: 'oynattı' });
    vi.advanceTimersByTime(3000);
    hub.push('PlaybackChanged', { playing: false, time: 4, actorId: 2, actorName: 'Ayşe', action: 'duraklattı' });
    vi.advanceTimersByTime(4000);
    expect(wp.lastAction && wp.lastAction.action).toBe('duraklattı');
    vi.advanceTimersByTime(1000);
    expect(wp.lastAction).toBeNull();
  });

  it('a push with serverTime takes it; one without starts the new time now on the platform\'s clock', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: 50_000 });
    const { wp } = await partyStore({ routes: { 'POST /watchparty/rooms/by-code/ABCD23/join': { status: 200, body: { ...JOIN, room: { ...ROOM, serverNowMs: 48_000 } } } } });
    await wp.joinRoom('ABCD23', 'Ece');
    await wp.connectHub(7);
    const push = (p) => hubs[0].push('PlaybackChanged', p);
    push({ playing: true, time: 30, rate: 1.5, serverTime: 47_000 });
    expect([wp.currentRoom.playbackTime, wp.currentRoom.playbackRate, wp.currentRoom.playbackUpdatedAtMs]).toEqual([30, 1.5, 47_000]);
    vi.setSystemTime(60_000);
    push({ playing: true, time: 40 });
    expect([wp.currentRoom.playbackRate, wp.currentRoom.playbackUpdatedAtMs]).toEqual([1.5, 58_000]);
    expect(expectedPosition(wp.currentRoom, wp.serverOffset, Date.now())).toBe(40);
    expect(wp.onPlaybackChanged).toEqual({ playing: true, time: 40 });
  });

  it('approval pushed to this member joins the room\'s pushes and loads members and chat', async () => {
    const { wp, hub, api } = await inRoom();
    wp.myStatus = 'pending';
    await hub.push('YourStatusChanged', { status: 'approved' });
    expect(wp.flash.text).toBe('Odaya kabul edildiniz!');
    expect(hub.invoked.map((a) => a[0])).toEqual(['JoinRoom', 'JoinRoom']);
    expect(api.requests.slice(-3).map((r) => r.path).sort()).toEqual(['/watchparty/rooms/7/me', '/watchparty/rooms/7/members', '/watchparty/rooms/7/messages']);
    hub.push('MemberPermissionChanged', { id: 5, canControl: true });
    expect([wp.myCanControl, wp.canControl, wp.flash.text]).toEqual([true, true, 'Kontrol yetkisi verildi']);
    hub.push('RoomClosed');
    expect([wp.currentRoom.isActive, wp.flash.text]).toEqual([false, 'Oda kapatıldı']);
  });
});

describe('room screen', () => {

  const lookup = { 'GET /watchparty/rooms/by-code/ABCD23': { status: 200, body: ROOM } };
  async function room(routes, user) {
    const api = stubFetch(routes);
    const m = await mountScreen(() => import('./WatchPartyRoom.vue'), { path: '/media/watch-party/abcd23', route: '/media/watch-party/:code', user });
    await flushAll();
    return { ...m, api };
  }
  const flushAll = async () => {
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
  };

  it('a guest with a stored token the platform refuses gets the name form and loses the token', async () => {
    localStorage.setItem('wp_token_ABCD23', 'old');
    const { wrapper, api } = await room({ ...lookup, 'POST /watchparty/rooms/by-code/ABCD23/join': { status: 403, body: { error: 'Üyelik geçersiz' } } });
    expect(wrapper.text()).toContain('Bu oda misafir katılımına açık. İsmini gir ve katıl.');
    expect(localStorage.getItem('wp_token_ABCD23')).toBeNull();
    expect(api.requests.find((r) => r.method === 'POST').headers['X-WP-Token']).toBe('old');
  });

  it('a link shows the room and joins only on Katıl; cancelling the job from the side rail then shows the lobby', async () => {
    const { router, wrapper, api } = await room({ ...lookup, ...JOINED }, { id: 1, username: 'demo' });
    expect(wrapper.find('[data-state="ask"]').exists()).toBe(true);
    expect(api.requests.filter((r) => r.method === 'POST')).toEqual([]);
    expect(hubs).toEqual([]);
    await wrapper.find('[data-ask-join] button, button[data-ask-join]').trigger('click');
    await flushAll();
    const { useJobsStore } = await import('../../core/jobs.js');
    const jobs = useJobsStore();
    expect(hubs[0].invoked).toEqual([['JoinRoom', 7, 'wp-1']]);
    await jobs.cancelPath('/media/watch-party/ABCD23');
    await flushAll();
    expect(router.currentRoute.value.path).toBe('/media/watch-party');
    expect(jobs.running).toEqual([]);
  });

  const LOOKUP = { 'GET /watchparty/rooms/by-code/ABCD23': { status: 200, body: ROOM } };
  const JOINING = { 'POST /watchparty/rooms/by-code/ABCD23/join': { status: 200, body: JOIN } };
  it.each([
    ['the room looked up on entering', { id: 1, username: 'demo' }, LOOKUP, {}, 0, async () => {}],
    ['a guest join by name', null, JOINING, LOOKUP, 1, async (wrapper) => {
      await wrapper.find('[data-guest-name]').setValue('Ayşe');
      await wrapper.find('[data-guest-join]').trigger('click');
    }],
  ])('%s answering after the room was left joins nothing', async (_, user, held, direct, joinsSent, act) => {
    const waiting = heldRoutes(held, { ...JOINED, ...direct });
    const { wrapper, router } = await mountScreen(() => import('./WatchPartyRoom.vue'), { path: '/media/watch-party/abcd23', route: '/media/watch-party/:code', user });
    await flushAll();
    await act(wrapper);
    await answerLeftLast(waiting, () => router.push('/'));
    await flushAll();
    const joins = fetch.mock.calls.filter(([url, init]) => url.endsWith('/join') && init.method === 'POST');
    expect([joins.length, hubs.length]).toEqual([joinsSent, 0]);
  });

  it('a guest join shows its button busy until the platform answers', async () => {
    const waiting = heldRoutes(JOINING, { ...JOINED, ...LOOKUP });
    const { wrapper } = await mountScreen(() => import('./WatchPartyRoom.vue'), { path: '/media/watch-party/abcd23', route: '/media/watch-party/:code' });
    await flushAll();
    await wrapper.find('[data-guest-name]').setValue('Ayşe');
    await wrapper.find('[data-guest-join]').trigger('click');
    await flushAll();
    expect(wrapper.find('[data-guest-join]').attributes('disabled')).toBeDefined();
    waiting.splice(0).forEach((release) => release());
    await flushAll();
    expect([wrapper.find('[data-guest-join]').exists(), hubs.length]).toEqual([false, 1]);
  });
});

describe('video picker', () => {
  it('says it is loading, not that the folder is empty, until the answer comes; a failed answer says so', async () => {
    const { mount, flushPromises } = await import('@vue/test-utils');
    const PrimeVue = (await import('primevue/config')).default;
    const { default: WatchPartyPicker } = await import('./WatchPartyPicker.vue');
    const waiting = heldRoutes({ 'GET /storage/items': { status: 200, body: { items: [{ id: 3, type: 'file', name: 'film.webm', contentType: 'video/webm' }] } } });
    const w = mount(WatchPartyPicker, { props: { visible: true }, global: { plugins: [[PrimeVue, { theme: 'none' }]] } });
    await flushPromises();
    const state = () => w.find('[data-picker-state]');
    expect(state().text()).toBe('Yükleniyor…');
    waiting.splice(0).forEach((release) => release());
    await flushPromises();
    expect([state().exists(), w.find('[data-item]').text()]).toEqual([false, expect.stringContaining('film.webm')]);
    w.unmount();
    stubFetch({ 'GET /storage/items': { status: 500, body: {} } });
    const failed = mount(WatchPartyPicker, { props: { visible: true }, global: { plugins: [[PrimeVue, { theme: 'none' }]] } });
    await vi.waitFor(() => expect(failed.find('[data-picker-state]').text()).toBe('Klasör yüklenemedi'));
    failed.unmount();
  });
});
