import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { platform } from '../core/platform.js';
import { filterNavigation, labelForPath, parseModulesConfig } from './navigation.js';
import { useModulesStore } from './modules.js';
import { disabledTarget } from './router.js';
import { normalize, pageHits } from './search.js';
import { useConnectivityStore } from './connectivity.js';
import { stubFetch } from '../testing/stubFetch.js';

const paths = (nav) => nav.flatMap((s) => s.children.map((c) => c.path));

beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  platform.value = 'web';
});
afterEach(() => vi.unstubAllGlobals());

describe('module switches', () => {
  it('parses lists and objects', () => {
    expect(parseModulesConfig({ disabled: ['server', ' /storage/notes ', 'home', 7, '', 'server'], message: ' Bakım ', updatedAt: 'x' }))
      .toEqual({ disabled: ['server', '/storage/notes'], message: 'Bakım', updatedAt: 'x' });
    expect(parseModulesConfig(['/home', '/mail'])).toEqual({ disabled: ['/mail'], message: undefined, updatedAt: null });
    expect(parseModulesConfig({ disabled: 'x' })).toBe(null);
    expect(parseModulesConfig('x')).toBe(null);
  });

  it('a disabled section, a screen and a message send visits to /disabled', () => {
    const m = useModulesStore();
    m.applyPushed({ disabled: ['server', ' /storage/notes '], message: 'Bakımda' });
    const visible = m.visibleNavigation;
    expect(visible.map((s) => s.id)).not.toContain('server');
    expect(paths(visible)).not.toContain('/storage/notes');
    expect(paths(visible)).toContain('/home');
    expect(disabledTarget(m, '/server/ssh')).toBe('/home');
    platform.value = 'desktop';
    expect(disabledTarget(m, '/server/ssh')).toEqual({ path: '/disabled', query: { from: '/server/ssh' } });
    expect(disabledTarget(m, '/storage/notes/12')).toEqual({ path: '/disabled', query: { from: '/storage/notes/12' } });
    expect(disabledTarget(m, '/home')).toBe(null);
  });

  it('a bare list has no message: visits go home', () => {
    const m = useModulesStore();
    m.applyPushed(['/server/mail']);
    expect(disabledTarget(m, '/server/mail')).toBe('/home');
  });

  it('a section whose screens are all listed disappears', () => {
    expect(filterNavigation(new Set(['/media/watch-party'])).map((s) => s.id)).not.toContain('media');
  });

  it.each([
    ['web', ['/storage/sync', '/storage/clipboard', '/server/ssh', '/server/database', '/server/redis', '/tools/network', '/tools/archive', '/community/voice'], []],
    ['android', ['/storage/clipboard', '/community/voice'], ['/storage/sync', '/server/ssh', '/tools/archive']],
    ['desktop', [], ['/storage/clipboard', '/community/voice']],
  ])('on %s', (p, hidden, shown) => {
    platform.value = p;
    const visible = paths(filterNavigation(new Set()));
    for (const h of hidden) expect(visible).not.toContain(h);
    for (const s of shown) expect(visible).toContain(s);
  });

  it('labels paths below a screen', () => {
    expect(labelForPath('/storage/files/3')).toBe('Depolama — Dosya Yöneticisi');
    expect(labelForPath('/nowhere')).toBe('/nowhere');
  });

  it('a failed fetch keeps the cached list', async () => {
    localStorage.setItem('modules.cache', JSON.stringify({ disabled: ['/server/mail'], fetchedAt: 5 }));
    stubFetch({ 'GET /app-modules': { status: 500 } });
    const m = useModulesStore();
    await m.ensureCache();
    expect(m.source).toBe('cache');
    expect(await m.refresh()).toBe(false);
    expect(m.lastError).toBe('Liste okunamadı');
    expect(m.disabled).toEqual(['/server/mail']);
    stubFetch({ 'GET /app-modules': { body: { disabled: ['tools'], message: 'm' } } });
    expect(await m.refresh()).toBe(true);
    expect(JSON.parse(localStorage.getItem('modules.cache'))).toMatchObject({ disabled: ['tools'], message: 'm' });
  });
});

describe('page search', () => {
  it('folds Turkish letters and accents', () => {
    expect(normalize('IĞDIR Şişli ÇÖÜ İstanbul café')).toBe('igdir sisli cou istanbul cafe');
  });

  it.each([
    ['not', [['Notlarım', 3]]],
    ['NOTLARIM', [['Notlarım', 3]]],
    ['paylaş', [['Dosya Paylaşım', 2], ['Benimle Paylaşılanlar', 2]]],
    ['depolama', [['Dosya Yöneticisi', 1], ['Benimle Paylaşılanlar', 1], ['Notlarım', 1]]],
    ['mail', [['Mail', 3]]],
  ])('%s', (q, expected) => {
    const nav = filterNavigation(new Set());
    expect(pageHits(q, nav).map((h) => [h.screen.label, h.score])).toEqual(expected);
  });
});

describe('connectivity', () => {
  it('offline wins over the hub; the hub brings back the API', () => {
    const c = useConnectivityStore();
    expect([c.label, c.state, c.offline]).toEqual(['Canlı bağlantı yok', 'degraded', false]);
    c.reportApi(false);
    expect([c.label, c.state]).toEqual(['Sunucuya ulaşılamıyor', 'offline']);
    c.netOnline = false;
    c.hubOk = true;
    expect(c.label).toBe('Ağ bağlantısı yok');
    c.setHub(true);
    expect([c.label, c.state, c.apiOk, c.netOnline]).toEqual(['Bağlı', 'online', true, true]);
  });
});
