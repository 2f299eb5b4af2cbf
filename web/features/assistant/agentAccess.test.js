import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { argsSummary, lastSeenText, orderDevices, widens } from './agentAccess.js';

afterEach(() => {
  uninstallFake();
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

describe('access rules', () => {
  const rec = { enabled: true, allowAll: false, connectionIds: [1, 2] };
  it.each([
    ['turning on', { enabled: false }, { enabled: true, allowAll: false, ids: [] }, true],
    ['all connections', rec, { enabled: true, allowAll: true, ids: [1, 2] }, true],
    ['a new connection', rec, { enabled: true, allowAll: false, ids: [1, 2, 3] }, true],
    ['a new connection, record without a list', { enabled: true }, { enabled: true, allowAll: false, ids: [3] }, true],
    ['unticking one', rec, { enabled: true, allowAll: false, ids: [2] }, false],
    ['turning off', rec, { enabled: false, allowAll: false, ids: [1, 2] }, false],
    ['all to selected', { ...rec, allowAll: true }, { enabled: true, allowAll: false, ids: [1] }, false],
    ['approved writes', rec, { enabled: true, allowAll: false, ids: [1, 2], writes: true }, true],
    ['approved writes kept', { ...rec, allowWrites: true }, { enabled: true, allowAll: false, ids: [1, 2], writes: true }, false],
    ['approved writes off', { ...rec, allowWrites: true }, { enabled: true, allowAll: false, ids: [1, 2], writes: false }, false],
  ])('%s widens: %s', (_, record, copy, want) => {
    expect(widens(record, copy)).toBe(want);
  });

  it.each([
    [{ command: 'ls', path: '/x' }, 'ls'],
    [{ query: 'select 1' }, 'select 1'],
    [{ path: '/a', newPath: '/b' }, '/a → /b'],
    [{ path: '/a' }, '/a'],
    [{ key: 'k' }, 'k'],
    [{ pattern: 'user:*' }, 'user:*'],
    [{ table: 't' }, 't'],
    [{}, ''],
    [undefined, ''],
  ])('args %j read %j', (args, text) => {
    expect(argsSummary(args)).toBe(text);
  });

  it('last seen and device order', () => {
    const now = Date.parse('2026-03-01T12:00:00Z');
    const ago = (s) => new Date(now - s * 1000).toISOString();
    expect([59, 90, 1439 * 60].map((s) => lastSeenText(ago(s), now))).toEqual(['şimdi', '2 dk önce', '24 sa önce']);
    expect(lastSeenText(ago(86400), now)).toMatch(/^28.02 \d\d:00:00$/);
    expect(lastSeenText(null, now)).toBe('—');
    const list = [{ deviceId: 1, name: 'Deniz' }, { deviceId: 2, name: 'Çağrı' }, { deviceId: 3, name: 'Zeki' }, { deviceId: 4, name: 'Cem' }];
    expect(orderDevices(list, 3).map((d) => d.name)).toEqual(['Zeki', 'Cem', 'Çağrı', 'Deniz']);
  });
});

describe('AgentAccessPanel', () => {
  const DEVICES = [
    { deviceId: 7, name: 'Bu PC', platform: 'linux', online: true, enabled: false, allowAll: false },
    { deviceId: 8, name: 'Ofis', platform: 'windows', online: false, lastSeenAt: null, enabled: true, allowAll: false, connectionIds: [11] },
  ];

  async function panel({ put, identity = { deviceId: 7, deviceKey: 'k' }, routes = {}, own = { grant: null, changed: [] } } = {}) {
    const api = stubFetch({
      'GET /device-agent/devices': { status: 200, body: DEVICES },
      'GET /device-agent/jobs': { status: 200, body: { items: [{ id: 1, kind: 'ssh_exec', status: 'done', args: { command: 'uptime' } }] } },
      'GET /connections/type/ssh': { status: 200, body: [{ id: 11, name: 'web' }, { id: 12, connectionData: { host: 'db.local' } }] },
      'GET /connections/type/database': { status: 500, body: {} },
      'GET /connections/type/redis': { status: 200, body: [] },
      ...routes,
    });
    const m = await mountScreen(() => import('./AgentAccessPanel.vue'), {
      path: '/profile',
      desktop: true,
      native: { commands: { agent_identity: identity, agent_device_put: put || { ok: true }, agent_device_get: own } },
      user: { id: 1, username: 'demo' },
      attachTo: document.body,
    });
    await flushPromises();
    const { screen } = m;
    const card = (id) => screen.find(`[data-device="${id}"]`);
    return { ...m, api, card, flashes: () => (screen.emitted('flash') || []).map(([t]) => t) };
  }

  it('saves this device through the native command and lists its jobs first', async () => {
    const { card, fake, api, flashes, screen } = await panel();
    expect(screen.findAll('.device b').map((b) => b.text())).toEqual(['Bu PC', 'Ofis']);
    expect(card(7).find('.tag').text()).toBe('bu cihaz');
    expect(screen.find('.job-table').text()).toContain('Komut');
    expect(api.requests.find((r) => r.path.startsWith('/device-agent/jobs')).path).toBe('/device-agent/jobs?deviceId=7&limit=50');
    await card(7).find('input[type=checkbox]').setValue(true);
    await flushPromises();
    expect(fake.callsOf('agent_device_put').map((c) => c.args)).toEqual([{ deviceId: 7, body: { enabled: true, allowAllConnections: false, connectionIds: [], allowWrites: false, targets: [] } }]);
    expect(api.requests.filter((r) => r.method === 'PUT')).toEqual([]);
    expect(flashes()).toEqual(['Asistan erişimi kaydedildi']);
  });

  it('a rejected native save shows its text and resets the switch', async () => {
    const { card, flashes } = await panel({ put: () => Promise.reject('Cihaz kaydı yok') });
    await card(7).find('input[type=checkbox]').setValue(true);
    await flushPromises();
    expect(flashes()).toEqual(['Cihaz kaydı yok']);
    expect(card(7).find('.p-toggleswitch').classes('p-toggleswitch-checked')).toBe(false);
  });

  it('another device: widening refused without a request, narrowing saved, 403 reset', async () => {
    const put = { status: 200, body: {} };
    const { card, api, flashes } = await panel({ routes: { 'PUT /device-agent/devices/8': () => put } });
    const boxes = () => card(8).findAll('.conn input');
    const ticked = () => card(8).findAll('.conn .p-checkbox').map((b) => b.classes('p-checkbox-checked'));
    expect(ticked()).toEqual([true, false]);
    await boxes()[1].setValue(true);
    await flushPromises();
    expect(flashes()).toEqual(['Açmak ya da izni genişletmek için bu ayarı o cihazdan açın']);
    expect(ticked()).toEqual([true, false]);
    expect(api.requests.filter((r) => r.method === 'PUT')).toEqual([]);
    await boxes()[0].setValue(false);
    await flushPromises();
    expect(api.requests.filter((r) => r.method === 'PUT').map((r) => r.body)).toEqual([{ enabled: true, allowAllConnections: false, connectionIds: [], allowWrites: false }]);
    put.status = 403;
    await card(8).find('.line input[type=checkbox]').setValue(false);
    await flushPromises();
    expect(flashes().at(-1)).toBe('Bu ayarı o cihazdan açın');
    expect(card(8).find('.line .p-toggleswitch').classes('p-toggleswitch-checked')).toBe(true);
  });

  it('approved writes: granted here, refused from another device', async () => {
    const own = { grant: { enabled: true, allowAllConnections: true, connectionIds: [], allowWrites: false }, changed: [] };
    const { card, fake, api, flashes } = await panel({ own });
    expect(card(7).find('.writes').text()).toBe('Onayladığım yazma işlerine izin ver');
    await card(7).find('.writes input').setValue(true);
    await flushPromises();
    expect(fake.callsOf('agent_device_put').map((c) => c.args)).toEqual([
      { deviceId: 7, body: { enabled: true, allowAllConnections: true, connectionIds: [], allowWrites: true, targets: [] } },
    ]);
    await card(8).find('.writes input').setValue(true);
    await flushPromises();
    expect(flashes().at(-1)).toBe('Açmak ya da izni genişletmek için bu ayarı o cihazdan açın');
    expect(card(8).find('.writes .p-checkbox').classes('p-checkbox-checked')).toBe(false);
    expect(api.requests.filter((r) => r.method === 'PUT')).toEqual([]);
  });

  it("this device shows and saves its own record, whatever the platform's says", async () => {
    const platform = [{ ...DEVICES[0], enabled: true, connectionIds: [11, 12], allowWrites: true }, DEVICES[1]];
    const own = { grant: { enabled: true, allowAllConnections: false, connectionIds: [11], allowWrites: false }, changed: [] };
    const { card, fake } = await panel({ own, routes: { 'GET /device-agent/devices': { status: 200, body: platform } } });
    const ticked = () => card(7).findAll('.conn .p-checkbox').map((b) => b.classes('p-checkbox-checked'));
    expect(ticked()).toEqual([true, false]);
    expect(card(7).find('.writes .p-checkbox').classes('p-checkbox-checked')).toBe(false);
    expect(card(7).find('.differs').text()).toContain('(seçili bağlantılar, yazma izni)');
    expect(card(7).find('.writes-note').text()).toContain('SSH komutu, SFTP yazma, silme');
    await card(7).findAll('.conn input')[0].setValue(false);
    await flushPromises();
    await card(7).findAll('.conn input')[1].setValue(true);
    await flushPromises();
    expect(fake.callsOf('agent_device_put').map((c) => c.args.body)).toEqual([
      { enabled: true, allowAllConnections: false, connectionIds: [], allowWrites: false, targets: [] },
      {
        enabled: true,
        allowAllConnections: false,
        connectionIds: [11, 12],
        allowWrites: false,
        targets: [{ id: 12, kind: 'ssh', record: { id: 12, connectionData: { host: 'db.local' } } }],
      },
    ]);
    expect(fake.callsOf('agent_device_get').at(-1).args.connections.map((c) => c.id)).toEqual([11, 12]);
  });

  it('a connection that points elsewhere than approved offers its new target', async () => {
    const own = { grant: { enabled: true, allowAllConnections: false, connectionIds: [11], allowWrites: false }, changed: [11, 12] };
    const { card, fake } = await panel({ own });
    const rows = card(7).findAll('.conn');
    expect(rows[0].text()).toContain('hedefi onaylanmamış');
    expect(rows[1].text()).not.toContain('hedefi onaylanmamış');
    await rows[0].find('button').trigger('click');
    await flushPromises();
    expect(fake.callsOf('agent_device_put').map((c) => c.args.body.targets)).toEqual([[{ id: 11, kind: 'ssh', record: { id: 11, name: 'web' } }]]);
  });

  it('with all connections, the ones whose target is not approved are listed to approve', async () => {
    const own = { grant: { enabled: true, allowAllConnections: true, connectionIds: [], allowWrites: false }, changed: [12] };
    const { card, fake } = await panel({ own });
    const rows = card(7).findAll('.conn');
    expect(rows.map((r) => r.text())).toEqual(['db.local hedefi onaylanmamışHedefi onayla']);
    await rows[0].find('button').trigger('click');
    await flushPromises();
    expect(fake.callsOf('agent_device_put').map((c) => c.args.body)).toEqual([
      { enabled: true, allowAllConnections: true, connectionIds: [], allowWrites: false, targets: [{ id: 12, kind: 'ssh', record: { id: 12, connectionData: { host: 'db.local' } } }] },
    ]);
  });

  it('without an identity every device goes to the platform', async () => {
    const { card, fake } = await panel({ identity: null });
    expect(card(7).find('.tag').exists()).toBe(false);
    expect(card(7).text()).toContain('Bu ayarı o cihazdan açın');
    expect(fake.callsOf('agent_device_put')).toEqual([]);
  });
});
