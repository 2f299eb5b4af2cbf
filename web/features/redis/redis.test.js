import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { installFakeNative } from '../../core/native/fake.js';
import { fakeRedis } from './fakeRedis.js';

let fake;
let model;

const space = () => ({
  'user:1': '[1,2,{"a":12345678901234567890}]',
  'user:2': '42',
  queue: Object.assign(['a', 'b', 'a'], { list: true }),
  h: { f: 'v' },
  events: { stream: true },
});

async function openStore(initial = space()) {
  vi.resetModules();
  model = fakeRedis(initial);
  fake = installFakeNative({ commands: model.commands });
  setActivePinia(createPinia());
  const { useRedisStore } = await import('./store.js');
  const store = useRedisStore();
  await store.connect({ host: 'r.local', port: '', db: 3 });
  return store;
}

const commandsSent = () => fake.callsOf('redis_command').map((c) => c.args.args);

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
afterEach(() => {
  fake.uninstall();
  vi.useRealTimers();
});

describe('Redis store through the fake', () => {
  it('connects with defaults and scans keys and types', async () => {
    const store = await openStore();
    expect(fake.callsOf('redis_connect')[0].args).toEqual({
      sessionId: store.sessionId, host: 'r.local', port: 6379, username: null, password: null, db: 3, cluster: false, nodes: [],
    });
    expect(store.title).toBe('r.local:6379');
    expect(store.keys).toEqual(['events', 'h', 'queue', 'user:1', 'user:2']);
    expect(store.types['user:1']).toBe('string');
  });

  it('takes up the session an earlier page left open and scans it, without connecting', async () => {
    vi.resetModules();
    const kept = { sessionId: 'old-r', host: 'r.local', port: 6380, username: null, db: 3, cluster: false };
    const program = fakeRedis(space());
    // The program still has the session of the page that is gone.
    program.commands.redis_connect({ sessionId: 'old-r' });
    fake = installFakeNative({ commands: { ...program.commands, app_sessions: { databases: [], redis: [kept] } } });
    setActivePinia(createPinia());
    const { useRedisStore } = await import('./store.js');
    const store = useRedisStore();
    await store.takeUp();
    await vi.waitFor(() => expect(store.keys).toEqual(['events', 'h', 'queue', 'user:1', 'user:2']));
    expect([store.sessionId, store.connected, store.title]).toEqual(['old-r', true, 'r.local:6380']);
    expect(fake.callsOf('redis_connect')).toEqual([]);
  });

  it('sends cluster nodes trimmed without empty ones', async () => {
    vi.resetModules();
    fake = installFakeNative({ commands: fakeRedis().commands });
    setActivePinia(createPinia());
    const { useRedisStore } = await import('./store.js');
    await useRedisStore().connect({ host: 'c1', port: 7000, cluster: true, nodes: [' c2:7001 ', '', '  '] });
    expect(fake.callsOf('redis_connect')[0].args).toMatchObject({ cluster: true, nodes: ['c2:7001'], db: 0 });
  });

  it('opens a JSON array laid out, a number as plain text, a stream without a value', async () => {
    const store = await openStore();
    await store.openKey('user:1');
    expect(store.view).toBe('json');
    expect(store.text).toBe('[\n  1,\n  2,\n  {\n    "a": 12345678901234567890\n  }\n]');
    await store.openKey('user:2');
    expect([store.view, store.text]).toEqual(['plain', '42']);
    await store.openKey('events');
    expect(store.reply).toMatchObject({ keyType: 'stream', value: null });
    expect(store.text).toBe('');
  });

  it('saves JSON with its number texts, minified and laid out', async () => {
    const store = await openStore();
    await store.openKey('user:1');
    store.layout(0);
    expect(store.text).toBe('[1,2,{"a":12345678901234567890}]');
    store.layout(2);
    await store.saveString();
    expect(model.space.get('user:1')).toBe('[\n  1,\n  2,\n  {\n    "a": 12345678901234567890\n  }\n]');
    expect(fake.callsOf('redis_set')[0].args.ttl).toBe(null);
    store.text = '{bad';
    store.layout(2);
    expect(store.flashText).toBe('Geçersiz JSON');
  });

  it('list items: LREM removes the first equal item, LSET changes one', async () => {
    const store = await openStore();
    await store.openKey('queue');
    await store.step(['LREM', 'queue', 1, 'a']);
    expect(commandsSent().at(-1)).toEqual(['LREM', 'queue', '1', 'a']);
    expect(store.reply.value).toEqual(['b', 'a']);
    expect(await store.step(['LSET', 'queue', 0, 'B'], 'Güncellendi')).toBe(true);
    expect(store.reply.value).toEqual(['B', 'a']);
    expect(store.flashText).toBe('Güncellendi');
    expect(await store.step(['LSET', 'h', 0, 'x'])).toBe(false);
    expect(store.flashText).toMatch(/^WRONGTYPE/);
  });

  it('renames with RENAMENX and never overwrites', async () => {
    const store = await openStore();
    await store.openKey('user:2');
    await store.rename('h');
    expect(store.flashText).toBe('“h” adında bir anahtar zaten var');
    expect(model.space.get('h')).toEqual({ f: 'v' });
    expect(store.selected).toBe('user:2');
    await store.rename('a:2');
    expect(commandsSent().at(-1)).toEqual(['RENAMENX', 'user:2', 'a:2']);
    expect(store.keys).toEqual(['a:2', 'events', 'h', 'queue', 'user:1']);
    expect([store.selected, store.text, store.flashText]).toEqual(['a:2', '42', 'Yeniden adlandırıldı']);
  });

  it('creates keys of each type after EXISTS, refusing an existing key', async () => {
    const store = await openStore();
    store.openNewKey();
    store.newKey.key = ' h ';
    await store.createKey();
    expect(store.flashText).toBe('“h” adında bir anahtar zaten var');
    expect(store.newKey.open).toBe(true);
    store.newKey.key = 'z';
    store.newKey.type = 'zset';
    await store.createKey();
    expect(store.flashText).toBe('En az bir üye gir');
    store.newKey.members = [{ member: 'm', score: 2.5 }, { member: ' ', score: 1 }];
    store.newKey.ttl = 60;
    await store.createKey();
    expect(commandsSent().slice(-3)).toEqual([['EXISTS', 'z'], ['ZADD', 'z', '2.5', 'm'], ['EXPIRE', 'z', '60']]);
    expect([store.flashText, store.newKey.open, store.keys.includes('z')]).toEqual(['Anahtar oluşturuldu', false, true]);
    store.openNewKey();
    Object.assign(store.newKey, { key: 'l', type: 'list', items: ['', 'x', ' '] });
    await store.createKey();
    expect(commandsSent().at(-1)).toEqual(['RPUSH', 'l', 'x', ' ']);
  });

  it('console: splits, shows replies and errors, rescans after a write', async () => {
    const store = await openStore();
    const scans = fake.callsOf('redis_keys').length;
    await store.runConsole('  SET k "a b" ');
    expect(commandsSent().at(-1)).toEqual(['SET', 'k', 'a b']);
    expect(fake.callsOf('redis_keys').length).toBe(scans + 1);
    await store.runConsole('INCRBY k2 9007199254740993');
    await store.runConsole('NOPE');
    expect(store.history).toEqual([
      { cmd: 'SET k "a b"', result: 'OK', error: false },
      { cmd: 'INCRBY k2 9007199254740993', result: '9007199254740993', error: false },
      { cmd: 'NOPE', result: "ERR unknown command 'NOPE'", error: true },
    ]);
    expect(fake.callsOf('redis_keys').length).toBe(scans + 1);
  });

  it('deletes without a scan and disconnects clean', async () => {
    const store = await openStore();
    await store.openKey('h');
    const scans = fake.callsOf('redis_keys').length;
    await store.deleteKey('h');
    expect([store.keys.includes('h'), store.selected, store.flashText]).toEqual([false, null, 'Silindi']);
    expect(fake.callsOf('redis_keys').length).toBe(scans);
    await store.disconnect();
    expect(fake.callsOf('redis_close')).toHaveLength(1);
    expect([store.connected, store.keys, store.history]).toEqual([false, [], []]);
  });

  // Each action started twice at once (a double click, a second Enter):
  // the second start sends nothing.
  it.each([
    ['"Sil" of a list item', (store) => store.openKey('queue'), (store) => store.step(['LREM', 'queue', 1, 'a']), 'redis_command'],
    ['"Kaydet" of a string', (store) => store.openKey('user:2'), (store) => store.saveString(), 'redis_set'],
    ['"TTL uygula"', (store) => store.openKey('user:2'), (store) => store.applyTtl(), 'redis_expire'],
    ['a key deleted', async () => {}, (store) => store.deleteKey('user:2'), 'redis_del'],
    [
      '"Oluştur" of a new key',
      (store) => {
        store.openNewKey();
        store.newKey.key = 'fresh';
      },
      (store) => store.createKey(),
      'redis_set',
    ],
    ['a console command', async () => {}, (store) => store.runConsole('GET user:2'), 'redis_command'],
  ])('%s twice sends one %s', async (_, prepare, act, command) => {
    const store = await openStore();
    await prepare(store);
    const before = fake.callsOf(command).length;
    await Promise.all([act(store), act(store)]);
    expect(fake.callsOf(command).length - before).toBe(1);
  });

  it('two different item commands both run', async () => {
    const store = await openStore();
    await store.openKey('queue');
    await Promise.all([store.step(['LREM', 'queue', 1, 'a']), store.step(['LREM', 'queue', 1, 'b'])]);
    expect(commandsSent().filter((args) => args[0] === 'LREM')).toHaveLength(2);
  });
});

// The next `count` answers held back until released, in an order the test chooses.
function heldAnswers(command, count) {
  const waiting = [];
  const answer = model.commands[command];
  fake.on(command, (args) =>
    waiting.length < count ? new Promise((resolve) => waiting.push({ args, release: () => resolve(answer(args)) })) : answer(args),
  );
  return waiting;
}
const until = async (done) => {
  for (let i = 0; i < 100 && !done(); i++) await new Promise((resolve) => queueMicrotask(resolve));
  expect(done()).toBe(true);
};

describe('Redis answers belong to what is on screen', () => {
  it('a late value of the key left behind never reaches the editor, nor "Kaydet"', async () => {
    const store = await openStore();
    const held = heldAnswers('redis_get', 2);
    const first = store.openKey('user:1');
    const second = store.openKey('user:2');
    expect(store.reply).toBe(null);
    await until(() => held.length === 2);
    held[1].release();
    await second;
    held[0].release();
    await first;
    expect([store.selected, store.text, store.view]).toEqual(['user:2', '42', 'plain']);
    await store.saveString();
    expect(model.space.get('user:2')).toBe('42');
  });

  it('a scan asked for while one runs follows it, so a key made meanwhile is listed', async () => {
    const store = await openStore();
    const held = heldAnswers('redis_keys', 2);
    const running = store.scan();
    model.space.set('fresh', 'v');
    const asked = store.scan();
    const alsoAsked = store.scan();
    await until(() => held.length === 1);
    held[0].release();
    await running;
    await until(() => held.length === 2);
    held[1].release();
    await Promise.all([asked, alsoAsked]);
    expect(store.keys).toContain('fresh');
    expect(held).toHaveLength(2);
  });
});
