import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import PrimeVue from 'primevue/config';
import Tooltip from 'primevue/tooltip';
import SavedConnectionList from './SavedConnectionList.vue';
import { connectionRow } from './savedConnections.js';
import { useSavedConnections } from '../../core/savedConnections.js';
import { connectionsApi } from './sshApi.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { hostColor } from '../../core/hostColors.js';

const ssh = { id: 7, name: '', type: 'ssh', connectionData: { host: 'box', port: 22, username: 'ayse', password: 'pw', privateKey: 'KEY' } };

describe('saved connection rows', () => {
  it.each([
    ['ssh', ssh, { title: 'box', line: 'ayse@box:22', host: 'box', withKey: true }],
    ['database', { name: '', connectionData: { host: 'h', database: 'app', username: 'u' } }, { title: 'app', line: 'u@h/app', host: 'h', withKey: false }],
    ['redis', { name: 'r', connectionData: { host: 'h', port: 6379 } }, { title: 'r', line: 'h:6379 · db0', host: 'h', withKey: false }],
    ['redis', { name: '', connectionData: { host: 'h', port: 7000, db: 3 } }, { title: 'h', line: 'h:7000 · db3', host: 'h', withKey: false }],
    ['redis', { name: '', connectionData: { host: 'h', port: 7000, cluster: true, nodes: ['a:1', ' ', 'b:2'] } }, { title: 'h', line: 'h:7000 · cluster · 3 düğüm', host: 'h', withKey: false }],
  ])('%s row', (type, record, row) => expect(connectionRow(type, record)).toEqual(row));
});

function mountList(props) {
  return mount(SavedConnectionList, { props, global: { plugins: [[PrimeVue, { theme: 'none' }]], directives: { tooltip: Tooltip } } });
}

describe('SavedConnectionList', () => {
  it.each([
    ['loading', 'Yükleniyor…'],
    ['failed', 'Kayıtlı bağlantılar yüklenemedi.'],
    ['ready', 'Kayıtlı bağlantı yok.'],
  ])('an empty list while %s says %j', (state, text) => {
    expect(mountList({ type: 'redis', items: [], state }).text()).toBe(text);
  });

  it('picks a row, and deletes only after the confirmation', async () => {
    const w = mountList({ type: 'ssh', items: [ssh] });
    await w.find('[data-conn]').trigger('click');
    expect(w.emitted('pick')).toEqual([[ssh]]);
    await w.find('[aria-label="Sil"]').trigger('click');
    expect(w.emitted('pick')).toHaveLength(1);
    expect(w.text()).toContain('Bağlantıyı Sil');
    expect(w.text()).toContain('“box” silinsin mi?');
    expect(w.emitted('delete')).toBeUndefined();
    await w.findAll('.dlg button').at(1).trigger('click');
    expect(w.emitted('delete')).toEqual([[ssh]]);
  });

  it('a swatch of the palette sets the host colour and closes it', async () => {
    const w = mountList({ type: 'database', items: [{ id: 1, name: 'n', connectionData: { host: 'pal.host', database: 'd', username: 'u' } }] });
    await w.find('.dot').trigger('click');
    const swatches = w.findAll('.swatch');
    expect(swatches).toHaveLength(12);
    await swatches.at(9).trigger('click');
    expect(hostColor('pal.host')).toBe('#C084FC');
    expect(w.findAll('.swatch')).toHaveLength(0);
    expect(w.emitted('pick')).toBeUndefined();
  });

  it('drags an SSH row with its id only, never its secrets', async () => {
    const data = new Map();
    const dataTransfer = { setData: (t, v) => data.set(t, v), effectAllowed: '' };
    const w = mountList({ type: 'ssh', items: [ssh] });
    await w.find('[data-conn]').trigger('dragstart', { dataTransfer });
    expect([...data]).toEqual([['application/x-ssh-conn', '7']]);
    expect(dataTransfer.effectAllowed).toBe('copy');
  });
});

describe('useSavedConnections', () => {
  afterEach(() => vi.unstubAllGlobals());
  const none = { flash: () => {}, fail: () => {} };

  it('is loading until the first answer, and a failed load later keeps the last list', async () => {
    let answer = { body: [ssh] };
    stubFetch({ 'GET /connections/type/ssh': () => answer });
    const saved = useSavedConnections(connectionsApi('ssh'), none);
    expect([saved.state.value, saved.items.value]).toEqual(['loading', []]);
    await saved.load();
    expect([saved.state.value, saved.items.value]).toEqual(['ready', [ssh]]);
    answer = { status: 500, body: { message: 'x' } };
    await saved.load();
    expect([saved.state.value, saved.items.value]).toEqual(['ready', [ssh]]);
  });

  it('a first load that fails is no empty list', async () => {
    stubFetch({ 'GET /connections/type/redis': { status: 503, body: {} } });
    const saved = useSavedConnections(connectionsApi('redis'), none);
    await saved.load();
    expect([saved.state.value, saved.items.value]).toEqual(['failed', []]);
  });
});
