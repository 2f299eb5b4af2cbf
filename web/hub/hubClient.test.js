import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { nextTick } from 'vue';
import { installFakeNative } from '../core/native/fake.js';
import { stubFetch } from '../testing/stubFetch.js';
import { FakeHubConnection } from './fakeHubConnection.js';

// The hub's connection manager, sign-in watcher and agent registration, with
// a fake connection in place of the hub client library.
const built = [];
vi.mock('./hubConnection.js', () => ({
  buildConnection: (token) => {
    const c = new FakeHubConnection(token);
    built.push(c);
    return c;
  },
  DISCONNECTED: 'Disconnected',
}));

let fake = null;
let api;

// Loads the hub's modules fresh; desktop installs the fake bridge first.
async function load({ desktop = false, commands = {} } = {}) {
  vi.resetModules();
  built.length = 0;
  FakeHubConnection.answer = () => undefined;
  FakeHubConnection.invokeAnswer = () => undefined;
  if (desktop) {
    fake = installFakeNative({
      commands: { app_platform: 'linux-x86_64', sync_config: { deviceId: null }, ...commands },
      http: () => ({ status: 404, body: '{}' }),
    });
    await (await import('../core/platform.js')).initPlatform();
  }
  setActivePinia(createPinia());
  const hub = await import('./hubClient.js');
  const auth = (await import('../auth/store.js')).useAuthStore();
  const connectivity = (await import('../shell/connectivity.js')).useConnectivityStore();
  return { hub, auth, connectivity };
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await nextTick();
};
const open = () => built.filter((c) => !c.stopped);

beforeEach(() => {
  vi.useFakeTimers();
  api = stubFetch({ 'GET /friends': { body: [] } });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  if (fake) fake.uninstall();
  fake = null;
});

describe('hub connection', () => {
  it('a sign-in during a pending anonymous start waits for it, then keeps one connection with the token', async () => {
    const { hub, auth } = await load();
    let release;
    FakeHubConnection.answer = (c) => (c.token === '' ? new Promise((r) => (release = r)) : undefined);
    auth.ready = true;
    hub.installHub();
    await settle();
    expect(built.map((c) => c.token)).toEqual(['']);
    auth.token = 'tok-1';
    await settle();
    expect(built).toHaveLength(1);
    release();
    await settle();
    expect(built.map((c) => [c.token, c.stopped])).toEqual([
      ['', true],
      ['tok-1', false],
    ]);
    expect(open().map((c) => c.state)).toEqual(['Connected']);
  });

  it('the same token keeps the connection, a new one replaces it, and the old one closing late changes nothing', async () => {
    const { hub, auth, connectivity } = await load();
    auth.token = 'a';
    auth.ready = true;
    hub.installHub();
    await settle();
    auth.ready = false;
    await settle();
    auth.ready = true;
    await settle();
    expect(built).toHaveLength(1);
    auth.token = 'b';
    await settle();
    expect(built.map((c) => c.token)).toEqual(['a', 'b']);
    expect(connectivity.hubOk).toBe(true);
    built[0].fire('close');
    built[0].fire('reconnecting');
    expect(connectivity.hubOk).toBe(true);
    built[1].fire('reconnecting');
    expect(connectivity.hubOk).toBe(false);
  });

  it('a failed start marks the hub down with its text; the watchdog retries once a minute, never during a start', async () => {
    const { hub, auth, connectivity } = await load();
    let hold = null;
    FakeHubConnection.answer = () => hold || new Error('refused');
    auth.ready = true;
    hub.installHub();
    await settle();
    expect(connectivity.hubOk).toBe(false);
    expect(connectivity.hubError).toBe('refused');
    await vi.advanceTimersByTimeAsync(60000);
    expect(built).toHaveLength(2);
    hold = new Promise(() => {});
    await vi.advanceTimersByTimeAsync(60000);
    expect(built).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(600000);
    expect(built).toHaveLength(3);
  });

  it('a refused hub over ten minutes gets one start a minute, never two at once', async () => {
    const { hub, auth } = await load();
    let starting = 0;
    let most = 0;
    FakeHubConnection.answer = () => {
      starting += 1;
      most = Math.max(most, starting);
      return new Promise((resolve) =>
        setTimeout(() => {
          starting -= 1;
          resolve(new Error('down'));
        }, 90000),
      );
    };
    auth.ready = true;
    hub.installHub();
    await vi.advanceTimersByTimeAsync(600000);
    expect(most).toBe(1);
    // the first start, then one each second turn: each start outlasts a turn
    expect(built).toHaveLength(6);
  });

  it('after the automatic attempts give up, the watchdog reconnects within a minute', async () => {
    const { hub, auth, connectivity } = await load();
    auth.token = 't';
    auth.ready = true;
    hub.installHub();
    await settle();
    built[0].fire('close');
    expect(connectivity.hubOk).toBe(false);
    await vi.advanceTimersByTimeAsync(60000);
    expect(built).toHaveLength(2);
    expect(connectivity.hubOk).toBe(true);
  });

  it('nothing starts before the sign-in state is known', async () => {
    const { hub } = await load();
    hub.installHub();
    await vi.advanceTimersByTimeAsync(120000);
    expect(built).toHaveLength(0);
    expect(api.requests).toEqual([]);
  });

  it('fifty sign-ins and sign-outs leave one open connection', async () => {
    const { hub, auth } = await load();
    auth.ready = true;
    hub.installHub();
    for (let i = 0; i < 50; i++) {
      auth.token = `t${i}`;
      await settle();
      auth.token = null;
      await settle();
    }
    await settle();
    expect(open().map((c) => c.token)).toEqual(['']);
  });
});

describe('sign-in watcher in the program', () => {
  it('starts the per-user services on sign-in and stops them on sign-out', async () => {
    const { hub, auth } = await load({
      desktop: true,
      commands: { sync_start: null, sync_stop: null, clip_start: null, agent_identity: null },
    });
    auth.ready = true;
    auth.token = 'tok-9';
    hub.installHub();
    await settle();
    const names = () => fake.calls.map((c) => c.cmd).filter((n) => /^(sync_|clip_)/.test(n));
    expect(names()).toEqual(['sync_start', 'clip_start']);
    expect(fake.callsOf('sync_start')[0].args).toEqual({ token: 'tok-9', api: 'https://api.mirola.app' });
    auth.token = null;
    await settle();
    expect(names()).toEqual(['sync_start', 'clip_start', 'sync_stop']);
    expect(built.map((c) => c.token)).toEqual(['tok-9', '']);
  });
});

describe('agent registration', () => {
  const identity = { deviceId: 42, deviceKey: 'key-42' };

  it.each([
    ['an identity sends both values', identity, undefined, [['RegisterAgentDevice', 42, 'key-42']], 0],
    ['no identity sends nothing', null, undefined, [], 0],
    ['a revoked device leaves no trace', identity, 'HubException: device_revoked_or_unknown', 1, 0],
    ['another failure warns', identity, 'HubException: boom', 1, 1],
  ])('%s', async (_, id, failure, invoked, warnings) => {
    const { hub, auth } = await load({ desktop: true, commands: { agent_identity: id, sync_start: null, clip_start: null } });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    FakeHubConnection.invokeAnswer = () => (failure ? Promise.reject(new Error(failure)) : undefined);
    auth.ready = true;
    auth.token = 't';
    hub.installHub();
    await settle();
    const calls = built[0].invocations;
    if (typeof invoked === 'number') expect(calls).toHaveLength(invoked);
    else expect(calls).toEqual(invoked);
    expect(warn.mock.calls.filter((c) => c[0] === 'RegisterAgentDevice')).toHaveLength(warnings);
  });

  it('a job runs only over the current connection built with the token signed in now', async () => {
    const { hub, auth } = await load({
      desktop: true,
      commands: { agent_identity: null, sync_start: null, sync_stop: null, clip_start: null, agent_run_job: null },
    });
    auth.ready = true;
    hub.installHub();
    await settle();
    const job = { jobId: 5, kind: 'ssh_exec' };
    built[0].push('DeviceAgentJob', job);
    auth.token = 'mine';
    await settle();
    built[0].push('DeviceAgentJob', job);
    await settle();
    expect(fake.callsOf('agent_run_job')).toHaveLength(0);
    built[1].push('DeviceAgentJob', job);
    await settle();
    expect(fake.callsOf('agent_run_job').map((c) => c.args)).toEqual([{ job }]);
    auth.$patch({ token: 'refreshed' });
    built[1].push('DeviceAgentJob', job);
    await settle();
    expect(fake.callsOf('agent_run_job')).toHaveLength(1);
  });
});
