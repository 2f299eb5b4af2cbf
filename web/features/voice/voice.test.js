import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { VOICE_COMMANDS } from './voiceAnswers.js';
import { badgeText, hostOf, isFull, isRttBad, isSpeaking, meterPercent, roomIdOf } from './voiceText.js';

// Screens still mounted poll with real timers into the next test's fetch.
const mounted = [];
afterEach(() => {
  while (mounted.length) mounted.pop().unmount();
  uninstallFake();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const CREDENTIALS = { apiKey: 'key-1', apiSecret: 'secret-1', userId: 42, displayName: 'Demo' };
const ok = (data) => ({ status: 200, body: { success: true, data } });
const NATIVE = VOICE_COMMANDS;

// The store in the desktop program with a signed-in user.
async function voiceStore({ routes = {}, commands = {} } = {}) {
  const api = stubFetch({ 'GET /voicechat/web/token': ok(CREDENTIALS), 'GET /voicechat/web/rooms': ok([]), ...routes });
  const m = await mountScreen(async () => ({ default: { render: () => null } }), {
    path: '/x',
    desktop: true,
    native: { commands: { ...NATIVE, ...commands } },
    user: { id: 1, username: 'demo' },
  });
  const { useVoiceStore } = await import('./store.js');
  const { useJobsStore } = await import('../../core/jobs.js');
  const { useAuthStore } = await import('../../auth/store.js');
  return { ...m, api, voice: useVoiceStore(), jobs: useJobsStore(), auth: useAuthStore() };
}
const voiceCalls = (fake) => fake.calls.filter((c) => c.cmd.startsWith('voice_')).map((c) => [c.cmd, c.args]);

describe('texts', () => {
  it.each([
    ['  Takım   Toplantısı ', 'takım-toplantısı'],
    ['Ofis\tSohbet\nOdası', 'ofis-sohbet-odası'],
    ['tek', 'tek'],
  ])('room id of %j is %j', (name, id) => expect(roomIdOf(name)).toBe(id));

  it.each([
    ['https://api.mirola.app', 'api.mirola.app'],
    ['http://127.0.0.1:18080', '127.0.0.1'],
    ['voice.mirola.app', 'voice.mirola.app'],
  ])('voice host of the setting %j is %j', (setting, host) => expect(hostOf(setting)).toBe(host));

  const me = { userId: 42 };
  it.each([
    ['the native flag', { userId: 7 }, { speaking: { 7: true } }, true],
    ['the room list', { userId: 7, isSpeaking: true }, {}, true],
    ['another user at a high level', { userId: 7 }, { micLevel: 0.5 }, false],
    ['this user unmuted at 0.009', me, { micLevel: 0.009 }, true],
    ['this user unmuted at 0.008', me, { micLevel: 0.008 }, false],
    ['this user muted at 0.5', me, { micLevel: 0.5, muted: true }, false],
  ])('speaking by %s', (_, user, state, expected) =>
    expect(isSpeaking(user, { speaking: {}, myUserId: '42', muted: false, micLevel: 0, ...state })).toBe(expected));

  it.each([[0.05, 30], [0.2, 100], [0, 0], [0.001, 1]])('meter of %s is %s %%', (level, pct) => expect(meterPercent(level)).toBe(pct));
  it.each([[151, true], [150, false]])('rtt %s ms bad: %s', (ms, bad) => expect(isRttBad(ms)).toBe(bad));
  it.each([[{ userCount: 4, maxUsers: 4 }, true], [{ userCount: 3, maxUsers: 4 }, false]])('full %j', (room, full) =>
    expect(isFull(room)).toBe(full));
  it.each([['none', 'Üye'], ['gold', 'Altın'], ['platinum', 'Platin'], ['staff', ''], [undefined, ''], ['toString', '']])(
    'badge %j shows %j',
    (badge, text) => expect(badgeText(badge)).toBe(text),
  );
});

describe('store', () => {
  it('connects with the credentials to port 7777 of the API host, then applies mute and deafen chosen before', async () => {
    const { voice, fake } = await voiceStore();
    await voice.setMuted(true);
    await voice.setDeafened(true);
    expect(voiceCalls(fake)).toEqual([]);
    expect(await voice.connect()).toBeUndefined();
    expect(voiceCalls(fake)).toEqual([
      ['voice_connect', { host: 'api.mirola.app', port: 7777, apiKey: 'key-1', apiSecret: 'secret-1', userId: '42', displayName: 'Demo' }],
      ['voice_set_muted', { muted: true }],
      ['voice_set_deafened', { deafened: true }],
    ]);
    expect([voice.connected, voice.connecting, voice.myUserId]).toEqual([true, false, '42']);
    await voice.connect();
    expect(fake.callsOf('voice_connect')).toHaveLength(1);
  });

  it('deafening mutes; undeafening leaves the microphone muted', async () => {
    const { voice, fake } = await voiceStore();
    await voice.connect();
    fake.calls.length = 0;
    await voice.setDeafened(true);
    await voice.setDeafened(false);
    expect(voiceCalls(fake)).toEqual([
      ['voice_set_deafened', { deafened: true }],
      ['voice_set_muted', { muted: true }],
      ['voice_set_deafened', { deafened: false }],
      ['voice_set_muted', { muted: true }],
    ]);
    expect([voice.muted, voice.deafened]).toEqual([true, false]);
  });

  it.each([
    ['a token answer with an error', { status: 500, body: { message: 'Voice kapalı' } }, null, 'Voice kapalı'],
    ['a token envelope without data', { status: 200, body: { success: false, message: 'Kota doldu' } }, null, 'Kota doldu'],
    ['an empty token answer', { status: 200, body: {} }, null, 'Ses token alınamadı'],
    ['a native refusal', null, 'Geçersiz API anahtarı', 'Geçersiz API anahtarı'],
    ['an empty native text', null, '', 'Bağlanılamadı'],
    ['a rejection without text', null, {}, 'Bağlanılamadı'],
  ])('connect with %s answers %j and clears connecting', async (_, token, refusal, text) => {
    const routes = token ? { 'GET /voicechat/web/token': token } : {};
    const commands = refusal !== null ? { voice_connect: () => Promise.reject(refusal) } : {};
    const { voice } = await voiceStore({ routes, commands });
    expect(await voice.connect()).toBe(text);
    expect([voice.connected, voice.connecting]).toEqual([false, false]);
  });

  it('join: connects first, sends 16 without a capacity, starts the job whose cancel leaves', async () => {
    const { voice, fake, jobs } = await voiceStore();
    expect(await voice.join('oda', '', undefined)).toBeUndefined();
    expect(fake.callsOf('voice_join')[0].args).toEqual({ roomId: 'oda', password: null, maxUsers: 16 });
    expect(jobs.jobs[0]).toMatchObject({ id: 'voice-room', label: 'Sesli sohbet: oda', path: '/community/voice', icon: 'pi pi-microphone', status: 'running' });
    await jobs.cancelPath('/community/voice');
    expect(fake.callsOf('voice_leave')).toHaveLength(1);
    expect([voice.roomId, voice.connected]).toEqual([null, true]);
  });

  it.each([
    ['Odaya katılınamadı (şifre yanlış olabilir)', 'Odaya katılınamadı (şifre yanlış olabilir)'],
    [{}, 'Odaya katılınamadı'],
  ])('a refused join answers %j', async (refusal, text) => {
    const { voice, jobs } = await voiceStore({ commands: { voice_join: () => Promise.reject(refusal) } });
    expect(await voice.join('oda', 'x', 4)).toBe(text);
    expect([voice.roomId, jobs.jobs.length]).toEqual([null, 0]);
  });

  it('events fill the store; "connected" false clears speakers and rtt; leaving the room ends the job', async () => {
    const { voice, fake, jobs } = await voiceStore();
    await voice.join('oda', null, 4);
    fake.emit('voice:state', { connected: true, in_room: true, room_id: 'oda', user_count: 2, max_users: 4 });
    fake.emit('voice:speaking', { user_id: '7', speaking: true });
    fake.emit('voice:level', { mic: 0.25 });
    fake.emit('voice:rtt', { ms: 23.6 });
    fake.emit('voice:error', { message: 'Oda dolu' });
    expect([voice.inRoom, voice.userCount, voice.maxUsers, voice.speaking, voice.micLevel, voice.rtt, voice.error]).toEqual([
      true, 2, 4, { 7: true }, 0.25, 24, 'Oda dolu',
    ]);
    fake.emit('voice:state', { connected: true, in_room: false, room_id: null, user_count: 0, max_users: 0 });
    expect([voice.roomId, voice.connected, jobs.jobs[0].status]).toEqual([null, true, 'done']);
    fake.emit('voice:state', { connected: false, in_room: false, room_id: null, user_count: 0, max_users: 0 });
    expect([voice.connected, voice.speaking, voice.rtt]).toEqual([false, {}, null]);
  });

  it('reconnecting keeps one listener per event', async () => {
    const { voice, fake } = await voiceStore();
    for (let i = 0; i < 3; i++) {
      await voice.connect();
      await voice.disconnect();
    }
    for (const e of ['state', 'speaking', 'level', 'rtt', 'error']) expect(fake.listenerCount(`voice:${e}`)).toBe(1);
  });

  it('signing out disconnects and ends the job', async () => {
    const { voice, fake, jobs, auth } = await voiceStore();
    await voice.join('oda', null, 4);
    auth.token = null;
    await flushPromises();
    expect(fake.callsOf('voice_disconnect')).toHaveLength(1);
    expect([voice.connected, voice.roomId, jobs.jobs[0].status]).toEqual([false, null, 'done']);
  });

  it.each([
    ['an error answer', { status: 400, body: { message: 'Bu isimde oda var' } }, 'Bu isimde oda var'],
    ['success without data', { status: 200, body: { success: true, message: 'garip' } }, 'garip'],
    ['success without anything', { status: 200, body: { success: true } }, 'Oda oluşturulamadı'],
  ])('createRoom with %s answers %j', async (_, answer, text) => {
    const { voice, api } = await voiceStore({ routes: { 'POST /voicechat/web/rooms': answer } });
    expect(await voice.createRoom('Oda', 4, '')).toBe(text);
    expect(api.requests.find((r) => r.method === 'POST').body).toEqual({ name: 'Oda', maxUsers: 4, password: null });
  });

  it('devices: the list, a choice sent with the other side kept, a refusal through the error line; volumes as text ids', async () => {
    const { voice, fake } = await voiceStore({ commands: { voice_set_devices: ({ input }) => (input === 'bad' ? Promise.reject('Mikrofon açılamadı: x') : null) } });
    await voice.loadDevices();
    expect(voice.devices.inputs).toEqual(['tone', 'default']);
    await voice.applyDevices('tone', null);
    await voice.applyDevices('bad', 'nullout');
    expect(fake.callsOf('voice_set_devices').map((c) => c.args)).toEqual([{ input: 'tone', output: null }, { input: 'bad', output: 'nullout' }]);
    expect(voice.error).toBe('Mikrofon açılamadı: x');
    await voice.setVolume(7, 1.5);
    expect(fake.callsOf('voice_set_volume')).toEqual([]);
    await voice.connect();
    await voice.setVolume(7, 0.5);
    expect(fake.callsOf('voice_set_volume')[0].args).toEqual({ userId: '7', volume: 0.5 });
    expect(voice.volumes).toEqual({ 7: 0.5 });
  });
});

const ROOMS = [
  { roomId: 'genel', hasPassword: false, userCount: 1, maxUsers: 8, users: [{ userId: 7, displayName: 'ayşe', avatarFileId: null, isSpeaking: false, isMuted: true, badge: 'gold' }] },
  { roomId: 'gizli', hasPassword: true, userCount: 0, maxUsers: 4, users: [] },
  { roomId: 'dolu', hasPassword: false, userCount: 2, maxUsers: 2, users: [{ userId: 8, displayName: 'Can', avatarFileId: 'f1', badge: 'staff' }] },
];

async function voiceView({ routes = {}, commands = {}, desktop = true, user = { id: 1, username: 'demo' } } = {}) {
  const api = stubFetch({ 'GET /voicechat/web/token': ok(CREDENTIALS), 'GET /voicechat/web/rooms': ok(ROOMS), ...routes });
  const m = await mountScreen(() => import('./VoiceView.vue'), {
    path: '/community/voice',
    desktop,
    native: { commands: { ...NATIVE, ...commands } },
    user,
  });
  mounted.push(m.wrapper);
  const { useVoiceStore } = await import('./store.js');
  return { ...m, api, voice: useVoiceStore() };
}
const roomCard = (w, id) => w.findAll('.room').find((r) => r.find('.room-id').text() === id);
const buttonOf = (w, text) => w.findAll('button').find((b) => b.text().trim() === text);
const roomGets = (api) => api.requests.filter((r) => r.method === 'GET' && r.path === '/voicechat/web/rooms').length;

describe('voice screen', () => {
  it.each([
    [false, { id: 1 }, 'Sesli sohbet yalnız masaüstü uygulamasında çalışır.'],
    [true, null, 'Sesli sohbet için giriş yap.'],
  ])('gate: desktop %s, user %j', async (desktop, user, text) => {
    const { wrapper, api } = await voiceView({ desktop, user });
    expect(wrapper.text()).toContain(text);
    expect(roomGets(api)).toBe(0);
  });

  it('lists the rooms: lock for a password, counts, full rooms not joinable, avatars or initials', async () => {
    const { wrapper, fake } = await voiceView();
    expect(wrapper.findAll('.room-id').map((r) => r.text())).toEqual(['genel', 'gizli', 'dolu']);
    expect(roomCard(wrapper, 'gizli').find('.pi-lock').exists()).toBe(true);
    expect(roomCard(wrapper, 'genel').find('.count').text()).toBe('1/8');
    expect(buttonOf(roomCard(wrapper, 'dolu'), 'Katıl').attributes('disabled')).toBeDefined();
    expect(buttonOf(roomCard(wrapper, 'genel'), 'Katıl').attributes('disabled')).toBeUndefined();
    expect(roomCard(wrapper, 'genel').find('.avatar').text()).toBe('A');
    expect(roomCard(wrapper, 'dolu').find('.avatar img').attributes('src')).toBe('https://api.mirola.app/api/auth/avatar/f1');
    expect(fake.callsOf('voice_devices')).toHaveLength(1);
  });

  it('shows the empty list text', async () => {
    const { wrapper } = await voiceView({ routes: { 'GET /voicechat/web/rooms': ok([]) } });
    expect(wrapper.text()).toContain('Şu an açık oda yok. İlk odayı sen kur.');
  });

  it('polls every 5 s only while shown', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { api, router } = await voiceView();
    expect(roomGets(api)).toBe(1);
    vi.advanceTimersByTime(10000);
    await flushPromises();
    expect(roomGets(api)).toBe(3);
    await router.push('/elsewhere');
    vi.advanceTimersByTime(20000);
    await flushPromises();
    expect(roomGets(api)).toBe(3);
    await router.push('/community/voice');
    await flushPromises();
    vi.advanceTimersByTime(5000);
    await flushPromises();
    expect(roomGets(api)).toBe(5);
  });

  it('"Kur ve katıl" creates with the trimmed name and joins the new room with the chosen capacity', async () => {
    const { wrapper, api, fake } = await voiceView({ routes: { 'POST /voicechat/web/rooms': ok({ roomId: 'takım-toplantısı' }) } });
    await buttonOf(wrapper, 'Oda kur').trigger('click');
    const inputs = wrapper.findAll('.p-dialog input');
    await inputs[0].setValue('  Takım   Toplantısı ');
    await inputs[1].setValue(4);
    await inputs[2].setValue(' gizli ');
    await buttonOf(wrapper, 'Kur ve katıl').trigger('click');
    await flushPromises();
    expect(api.requests.find((r) => r.method === 'POST').body).toEqual({ name: 'Takım   Toplantısı', maxUsers: 4, password: 'gizli' });
    expect(fake.callsOf('voice_join')[0].args).toEqual({ roomId: 'takım-toplantısı', password: 'gizli', maxUsers: 4 });
    expect(wrapper.find('.p-dialog').exists()).toBe(false);
    await buttonOf(wrapper, 'Oda kur').trigger('click');
    expect(wrapper.findAll('.p-dialog input').map((i) => i.element.value)).toEqual(['', '8', '']);
  });

  it('a blank name flashes "Oda adı gerekli"; a refused creation flashes and keeps the dialog', async () => {
    const { wrapper, api } = await voiceView({ routes: { 'POST /voicechat/web/rooms': { status: 400, body: { message: 'Kapasite 2–16 olmalı' } } } });
    await buttonOf(wrapper, 'Oda kur').trigger('click');
    await wrapper.find('.p-dialog input').setValue('   ');
    await wrapper.find('.p-dialog input').trigger('keydown', { key: 'Enter' });
    expect(wrapper.find('.flash').text()).toBe('Oda adı gerekli');
    await wrapper.find('.p-dialog input').setValue('x');
    await buttonOf(wrapper, 'Kur ve katıl').trigger('click');
    await flushPromises();
    expect(wrapper.find('.flash').text()).toBe('Kapasite 2–16 olmalı');
    expect(wrapper.find('.p-dialog').exists()).toBe(true);
    expect(api.requests.filter((r) => r.method === 'POST')).toHaveLength(1);
  });

  it('a password room asks first and joins on Enter; a refusal flashes unchanged and keeps the dialog', async () => {
    let refuse = true;
    const { wrapper, fake } = await voiceView({
      commands: { voice_join: () => (refuse ? Promise.reject('Odaya katılınamadı (şifre yanlış olabilir)') : null) },
    });
    await buttonOf(roomCard(wrapper, 'gizli'), 'Katıl').trigger('click');
    expect(wrapper.find('.p-dialog').text()).toContain('gizli');
    expect(buttonOf(wrapper.find('.p-dialog'), 'Katıl').attributes('disabled')).toBeDefined();
    const field = wrapper.find('.p-dialog input[type=password]');
    await field.setValue('yanlış');
    await field.trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(wrapper.find('.flash').text()).toBe('Odaya katılınamadı (şifre yanlış olabilir)');
    expect(wrapper.find('.p-dialog').exists()).toBe(true);
    refuse = false;
    await field.setValue('doğru');
    await field.trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(fake.callsOf('voice_join').map((c) => c.args)).toEqual([
      { roomId: 'gizli', password: 'yanlış', maxUsers: 4 },
      { roomId: 'gizli', password: 'doğru', maxUsers: 4 },
    ]);
    expect(wrapper.find('.p-dialog').exists()).toBe(false);
  });

  it('"Katıl" is disabled while connecting', async () => {
    let answer;
    const { wrapper, voice } = await voiceView({ commands: { voice_connect: () => new Promise((r) => (answer = r)) } });
    await buttonOf(roomCard(wrapper, 'genel'), 'Katıl').trigger('click');
    await flushPromises();
    expect(voice.connecting).toBe(true);
    expect(wrapper.text()).toContain('Bağlanıyor…');
    expect(buttonOf(roomCard(wrapper, 'gizli'), 'Katıl').attributes('disabled')).toBeDefined();
    answer('tok');
    await flushPromises();
    expect(voice.roomId).toBe('genel');
  });

  it('in a room: rows with "(sen)", badges, muted marks and volumes; controls; leaving keeps the connection', async () => {
    const me = { userId: 42, displayName: 'Demo', badge: 'none' };
    const rooms = [{ ...ROOMS[0], userCount: 2, users: [...ROOMS[0].users, me] }];
    const { wrapper, fake, voice } = await voiceView({ routes: { 'GET /voicechat/web/rooms': ok(rooms) } });
    await buttonOf(roomCard(wrapper, 'genel'), 'Katıl').trigger('click');
    await flushPromises();
    fake.emit('voice:state', { connected: true, in_room: true, room_id: 'genel', user_count: 2, max_users: 8 });
    fake.emit('voice:rtt', { ms: 151.2 });
    fake.emit('voice:level', { mic: 0.05 });
    fake.emit('voice:speaking', { user_id: '7', speaking: true });
    await flushPromises();
    const rows = wrapper.findAll('.members li');
    expect(rows.map((r) => r.find('.name').text())).toEqual(['ayşe', 'Demo (sen)']);
    expect(rows.map((r) => r.find('.badge').exists() && r.find('.badge').text())).toEqual(['Altın', 'Üye']);
    expect(rows.map((r) => r.classes('speaking'))).toEqual([true, true]);
    expect(rows.map((r) => r.find('[title="Susturulmuş"]').exists())).toEqual([true, false]);
    expect(rows.map((r) => r.find('[title="Ses seviyesi"]').exists())).toEqual([true, false]);
    expect(wrapper.findComponent({ name: 'Slider' }).props('modelValue')).toBe(1);
    expect(wrapper.find('.rtt').text()).toBe('151 ms');
    expect(wrapper.find('.rtt').classes('bad')).toBe(true);
    expect(wrapper.find('.side .meter .fill').attributes('style')).toBe('width: 30%;');
    wrapper.findComponent({ name: 'Slider' }).vm.$emit('update:modelValue', 1.5);
    await flushPromises();
    expect(fake.callsOf('voice_set_volume').map((c) => c.args)).toEqual([{ userId: '7', volume: 1.5 }]);
    await wrapper.find('[title="Sustur"]').trigger('click');
    await flushPromises();
    expect(wrapper.find('[title="Mikrofonu aç"]').exists()).toBe(true);
    expect(wrapper.findAll('.members li')[1].classes('speaking')).toBe(false);
    expect(wrapper.findAll('.members li')[1].find('[title="Susturulmuş"]').exists()).toBe(true);
    await wrapper.find('[title="Odadan ayrıl"]').trigger('click');
    await flushPromises();
    expect(voice.connected).toBe(true);
    expect(wrapper.text()).toContain('Bir odaya katıl ya da yeni oda kur.');
    await buttonOf(wrapper, 'Bağlantıyı kes').trigger('click');
    await flushPromises();
    expect(fake.callsOf('voice_disconnect')).toHaveLength(1);
    expect(buttonOf(wrapper, 'Bağlantıyı kes')).toBeUndefined();
  });

  it('devices dialog: default names, a choice sent with the other side', async () => {
    const { wrapper, fake } = await voiceView();
    await wrapper.find('[title="Ses cihazları"]').trigger('click');
    await flushPromises();
    const [input, output] = wrapper.findAll('.p-dialog select');
    expect(input.findAll('option').map((o) => o.text())).toEqual(['Varsayılan (default)', 'tone', 'default']);
    expect(output.findAll('option').map((o) => o.text())).toEqual(['Varsayılan', 'nullout']);
    await output.setValue('nullout');
    await input.setValue('tone');
    await flushPromises();
    expect(fake.callsOf('voice_set_devices').map((c) => c.args)).toEqual([
      { input: null, output: 'nullout' },
      { input: 'tone', output: 'nullout' },
    ]);
    expect(wrapper.text()).toContain('Mikrofon seviyesi (bağlıyken görünür).');
  });
});
