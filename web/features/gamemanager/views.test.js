import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { answerLeftLast, heldRoutes } from '../../testing/heldRoutes.js';

const project = { id: 12, name: 'Oyun', isOwner: true, role: 'owner', apiKey: 'k'.repeat(40), languages: ['tr'], platforms: ['android'] };
const data = (value) => ({ body: { success: true, data: value } });

function platform(routes = {}) {
  return stubFetch({
    'GET /gamemanager/projects': data([project]),
    'GET /gamemanager/projects/12': data(project),
    'GET /gamemanager/projects/12/members': data([]),
    'GET /gamemanager/projects/12/versions': data([]),
    'GET /gamemanager/projects/12/errors': data([]),
    'GET /gamemanager/projects/12/warnings': data([]),
    'GET /gamemanager/projects/12/maintenance': data({ isEnabled: false, messages: {}, variables: {}, bypassIps: [] }),
    ...routes,
  });
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('GameManagerView', () => {
  it('opens the project of the query and forgets it, its key and the query on sign-out', async () => {
    platform();
    const { wrapper, router } = await mountScreen(() => import('./GameManagerView.vue'), { path: '/gamemanager?p=12', route: '/gamemanager', user: { id: 1 } });
    const { useGameManagerStore } = await import('./store.js');
    const { useAuthStore } = await import('../../auth/store.js');
    const gm = useGameManagerStore();
    expect(gm.project.apiKey).toBe(project.apiKey);
    expect(wrapper.text()).toContain('Proje bilgileri');
    useAuthStore().token = null;
    await flushPromises();
    expect([gm.project, gm.projects, gm.members]).toEqual([null, [], []]);
    expect(router.currentRoute.value.query).toEqual({});
    expect(wrapper.text()).toContain('Game Manager için giriş yap.');
  });

  it.each([
    ['saved', { body: { success: true, data: project } }, 'Proje güncellendi', false],
    ['refused', { status: 403, body: { error: 'Yetkin yok' } }, 'Yetkin yok', true],
  ])('a project %s shows on the status line, an error as one', async (_, answer, text, failed) => {
    platform({ 'PUT /gamemanager/projects/12': answer });
    const { wrapper } = await mountScreen(() => import('./GameManagerView.vue'), { path: '/gamemanager?p=12', route: '/gamemanager', user: { id: 1 } });
    await wrapper.find('.general input').setValue('Yeni Oyun');
    await wrapper.findAll('button').find((b) => b.text() === 'Kaydet').trigger('click');
    await flushPromises();
    const line = wrapper.find('[data-flash]');
    expect([line.text(), line.classes('err')]).toEqual([text, failed]);
  });

  it('a project that opens takes away the failure of one that did not', async () => {
    platform({ 'GET /gamemanager/projects/999': { status: 404, body: { error: 'yok' } } });
    const { wrapper, router } = await mountScreen(() => import('./GameManagerView.vue'), { path: '/gamemanager?p=999', route: '/gamemanager', user: { id: 1 } });
    expect(wrapper.find('[data-flash]').text()).toBe('Proje açılamadı');
    await router.push('/gamemanager?p=12');
    await flushPromises();
    expect(wrapper.text()).toContain('Proje bilgileri');
    expect(wrapper.find('[data-flash]').exists()).toBe(false);
  });

  it('drops the lists of a project that is no longer open', async () => {
    let release;
    const slow = new Promise((r) => (release = r));
    platform({ 'GET /gamemanager/projects/12/members': () => slow.then(() => data([{ id: 1, username: 'eski' }])) });
    await mountScreen(() => import('./GameManagerView.vue'), { path: '/gamemanager', user: { id: 1 } });
    const { useGameManagerStore } = await import('./store.js');
    const gm = useGameManagerStore();
    const opening = gm.open(12);
    await flushPromises();
    gm.close();
    release();
    await opening;
    expect(gm.members).toEqual([]);
  });

  it.each(['Enter', ' '])('a project card is reached by Tab and opens with %j', async (key) => {
    platform();
    const { wrapper } = await mountScreen(() => import('./GameManagerView.vue'), { path: '/gamemanager', route: '/gamemanager', user: { id: 1 } });
    const card = wrapper.find('[data-project="Oyun"]');
    expect([card.attributes('role'), card.attributes('tabindex')]).toEqual(['button', '0']);
    await card.trigger('keydown', { key });
    await flushPromises();
    expect(wrapper.text()).toContain('Proje bilgileri');
  });
});

describe('API tester run', () => {
  it.each([
    ['raw text', () => new Response('not json', { status: 502 }), { status: 502, body: 'not json' }],
    ['JSON', () => new Response('{"a":{"b":1}}', { status: 200 }), { status: 200, body: '{\n  "a": {\n    "b": 1\n  }\n}' }],
  ])('%s keeps its status', async (_, answer, shown) => {
    vi.stubGlobal('fetch', vi.fn(async () => answer()));
    const { run } = await import('./apiSamples.js');
    expect(await run('https://api.example.test/x')).toEqual(shown);
  });

  it('runs with a 15 s time-out and shows a failure with status 0', async () => {
    const timeout = vi.spyOn(AbortSignal, 'timeout').mockImplementation(() => AbortSignal.abort(new DOMException('Zaman aşımı', 'TimeoutError')));
    vi.stubGlobal('fetch', vi.fn(async (url, init) => Promise.reject(init.signal.reason)));
    const { run } = await import('./apiSamples.js');
    expect(await run('https://api.example.test/x')).toEqual({ status: 0, body: 'Zaman aşımı' });
    expect(timeout).toHaveBeenCalledWith(15000);
    timeout.mockRestore();
  });
});

describe('MemberEditor', () => {
  it('a friend search answered after a newer one leaves the newer list shown', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const friend = (userId, username) => ({ body: { success: true, data: [{ userId, username }] } });
    const waiting = heldRoutes({
      'GET /gamemanager/projects/12/available-friends': (req) => (req.path.includes('search=') ? friend(2, 'yeni') : friend(1, 'eski')),
    });
    const [{ mount }, { createPinia }, { default: PrimeVue }, { default: MemberEditor }] = await Promise.all([
      import('@vue/test-utils'), import('pinia'), import('primevue/config'), import('./MemberEditor.vue'),
    ]);
    const w = mount(MemberEditor, {
      props: { draft: { id: null, flags: {} }, projectId: 12 },
      attachTo: document.body,
      global: { plugins: [createPinia(), [PrimeVue, { theme: 'none' }]] },
    });
    await answerLeftLast(waiting, async () => {
      await w.find('input').setValue('ye');
      vi.advanceTimersByTime(300);
    });
    expect([...document.querySelectorAll('.friends .chip')].map((b) => b.textContent.trim())).toEqual(['yeni']);
    w.unmount();
  });
});
