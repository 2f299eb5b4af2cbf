import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { heldRoutes } from '../../testing/heldRoutes.js';

const box = { id: 5, name: 'Faturalar', url: 'https://mirola.app/u/5', isActive: true };
const user = { id: 7, username: 'ayse' };

async function boxes(routes = {}) {
  const api = stubFetch({ 'GET /dropbox': { body: [box] }, ...routes });
  const { screen } = await mountScreen(() => import('./DropboxPanel.vue'), { path: '/sharing/files', user });
  const told = (event) => () => (screen.emitted(event) || []).map(([text]) => text);
  return { api, screen, flashes: told('flash'), fails: told('fail'), sent: (method, path) => api.requests.filter((r) => r.method === method && r.path === path) };
}

afterEach(() => vi.unstubAllGlobals());

describe('upload boxes', () => {
  it('Enter twice in the name while the box is created creates one box', async () => {
    let answer;
    const { screen, sent } = await boxes({ 'POST /dropbox': () => new Promise((resolve) => (answer = resolve)) });
    const name = screen.find('[data-box-name]');
    await name.setValue('Yeni');
    await name.trigger('keydown', { key: 'Enter' });
    await name.trigger('keydown', { key: 'Enter' });
    await screen.find('[data-box-create]').trigger('click');
    expect(sent('POST', '/dropbox')).toHaveLength(1);
    answer({ body: { id: 6 } });
    await flushPromises();
    expect(sent('POST', '/dropbox')).toHaveLength(1);
  });

  it.each([
    ['no file', { maxFiles: '0' }, 'En çok dosya en az 1 olmalı'],
    ['a part of a file', { maxFiles: '1.5' }, 'En çok dosya en az 1 olmalı'],
    ['0 MB', { maxSizeMb: '0' }, 'Dosya başına boyut 1 ile 2048 MB arasında olmalı'],
    ['2049 MB', { maxSizeMb: '2049' }, 'Dosya başına boyut 1 ile 2048 MB arasında olmalı'],
    ['1 file of 2048 MB', { maxFiles: '1', maxSizeMb: '2048' }, null],
    ['no limits', {}, null],
  ])('limits: %s', async (_, limits, refusal) => {
    const { screen, flashes, fails, sent } = await boxes({ 'POST /dropbox': { body: { id: 6 } } });
    await screen.find('[data-box-name]').setValue('Yeni');
    const [files, mb] = screen.findAll('input[type="number"]');
    if (limits.maxFiles) await files.setValue(limits.maxFiles);
    if (limits.maxSizeMb) await mb.setValue(limits.maxSizeMb);
    await screen.find('[data-box-create]').trigger('click');
    await flushPromises();
    if (refusal) {
      expect([flashes(), fails()]).toEqual([[], [refusal]]);
      expect(sent('POST', '/dropbox')).toHaveLength(0);
    } else {
      const [request] = sent('POST', '/dropbox');
      expect(request.body).toEqual({ name: 'Yeni', ...Object.fromEntries(Object.entries(limits).map(([k, v]) => [k, Number(v)])) });
    }
  });

  it.each([
    ['toggle', '[data-toggle]', 'POST /dropbox/5/toggle'],
    ['delete', '[data-remove]', 'DELETE /dropbox/5'],
  ])('a %s answered with ok false says so and keeps the box', async (_, button, route) => {
    const { screen, flashes, fails } = await boxes({ [route]: { body: { ok: false, error: 'Kutu kilitli' } } });
    await screen.find(button).trigger('click');
    const ok = screen.findAll('.dlg .btn').find((b) => b.text() === 'Sil');
    if (ok) await ok.trigger('click');
    await flushPromises();
    expect([flashes(), fails()]).toEqual([[], ['Kutu kilitli']]);
    expect(screen.findAll('[data-box]')).toHaveLength(1);
  });
});

describe('share history', () => {
  // Two reloads while the first page loads; the pages answer in either order.
  it.each([
    ['the newest first', [2, 0, 1], [['new.txt'], ['new.txt'], ['new.txt']]],
    ['the oldest first', [0, 1, 2], [[], [], ['new.txt']]],
  ])('a reload while a page loads shows only the pages loaded after it (%s)', async (_, order, shownAfter) => {
    const pages = [];
    const api = stubFetch({ 'GET /files/mine': () => new Promise((resolve) => pages.push(resolve)) });
    const { screen } = await mountScreen(() => import('./ShareHistory.vue'), { path: '/sharing/files', user });
    screen.vm.reload();
    await flushPromises();
    screen.vm.reload();
    await flushPromises();
    expect(pages).toHaveLength(3);
    const entry = (id) => ({ id, fileId: `f${id}`, fileName: `old-${id}.txt`, fileSize: 1, uploadedAt: '2026-01-01T00:00:00Z' });
    const answers = [
      { body: { items: [entry(1)], nextBefore: 'c1' } },
      { body: { items: [entry(3)], nextBefore: 'c3' } },
      { body: { items: [{ ...entry(2), fileName: 'new.txt' }], nextBefore: null } },
    ];
    const shown = [];
    for (const at of order) {
      pages[at](answers[at]);
      await flushPromises();
      shown.push(screen.findAll('[data-entry]').map((e) => e.attributes('data-entry')));
    }
    expect(shown).toEqual(shownAfter);
    expect(screen.find('[data-count]').text()).toBe('1');
    expect(api.requests).toHaveLength(3);
  });
});

describe('public link page', () => {
  // The page of link a, kept in the screen cache, follows the route to b while
  // hidden and loads a again when shown again: only that last answer shows.
  it('what answers for a link left behind never reaches the page shown again', async () => {
    const asked = [];
    const info = (req) => {
      asked.push(req.path);
      return { body: { fileName: req.path.includes('/a/') ? 'a.txt' : 'b.txt', fileSize: 1, downloadCount: 0 } };
    };
    const waiting = heldRoutes({ 'GET /share/a/info': info, 'GET /share/b/info': info });
    const { wrapper, router } = await mountScreen(() => import('./SharedLinkView.vue'), { path: '/share/a', route: '/share/:code', name: 'public-share' });
    await router.push('/share/b');
    await router.push('/share/a');
    await flushPromises();
    const last = asked.map((path, i) => (i > 0 && path === '/share/a/info' ? i : -1)).filter((i) => i >= 0);
    waiting.forEach((release, i) => !last.includes(i) && release());
    await flushPromises();
    expect(wrapper.text()).toContain('Yükleniyor…');
    expect(wrapper.text()).not.toContain('b.txt');
    last.forEach((i) => waiting[i]());
    await flushPromises();
    expect(wrapper.find('[data-name]').text()).toBe('a.txt');
  });
});
