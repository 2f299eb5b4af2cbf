import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';

const USER = { id: 1, username: 'demo' };
const ok = (body) => ({ status: 200, body });

afterEach(() => {
  uninstallFake();
  vi.unstubAllGlobals();
  vi.doUnmock('../../core/markdown.js');
  document.body.replaceChildren();
});

const buttonByText = (w, text) => w.findAll('button').find((b) => b.text().trim() === text);

async function chatPage(routes = {}) {
  const api = stubFetch({ 'GET /ai/conversations': ok([]), ...routes });
  const m = await mountScreen(() => import('./AssistantView.vue'), { path: '/assistant', user: USER, attachTo: document.body });
  const { useAssistantStore } = await import('./store.js');
  return { ...m, api, store: useAssistantStore() };
}

describe('chat', () => {
  it('shows the hostile reply as text, with no unsafe link or open button', async () => {
    const reply = {
      status: 'done',
      message: '<script>x()</script> <img src=x onerror=alert(1)> [a](javascript:alert(1)) [b](file:///etc/passwd)',
      links: [
        { label: 'İndir', url: 'https://mirola.app/d/1' },
        { label: 'Yerel', url: 'file:///etc/passwd' },
        { label: 'Sil', url: 'data:text/html,x', type: 'delete' },
      ],
    };
    const { wrapper, api } = await chatPage({ 'POST /ai/agent': ok(reply) });
    await wrapper.find('.composer textarea').setValue('merhaba');
    await buttonByText(wrapper, 'Gönder').trigger('click');
    await flushPromises();
    expect(api.requests.find((r) => r.path === '/ai/agent').body.message).toBe('merhaba');
    const bubble = wrapper.findAll('.bubble.assistant').at(-1);
    expect(bubble.find('script').exists()).toBe(false);
    expect(bubble.find('img').exists()).toBe(false);
    expect(bubble.text()).toContain('<script>x()</script>');
    expect(bubble.findAll('[href]')).toHaveLength(0);
    expect(bubble.findAll('.link-row button').map((b) => b.text())).toEqual(['İndir', '', '', '']);
    expect(bubble.findAll('.link-label').map((b) => b.text())).toEqual(['Yerel', 'Sil']);
  });

  // The chat tab of the page shows the answer; another tab or screen gets the notice.
  it.each([
    ['on the chat tab', async () => {}, 0],
    ['on the tasks tab', (router) => router.push('/assistant?tab=tasks'), 1],
    ['on another screen', (router) => router.push('/home'), 1],
  ])('an answer that arrives %s while the panel is reduced raises a notice only off the chat', async (_, leave, notices) => {
    const { router, store } = await chatPage({ 'POST /ai/agent': ok({ status: 'done', message: 'bitti' }), 'GET /ai/tasks': ok([]), 'GET /ai/pending': ok([]) });
    const { installAssistantNotifier, useAssistantPanel } = await import('./panel.js');
    const { useNotificationsStore } = await import('../../core/notifications.js');
    installAssistantNotifier();
    await leave(router);
    await flushPromises();
    await store.send('merhaba');
    await flushPromises();
    expect([useNotificationsStore().items.length, useAssistantPanel().unseen.value]).toEqual([notices, notices]);
  });

  it('copies a delete link as a secret, other links as plain text', async () => {
    const reply = {
      status: 'done',
      message: 'Paylaşıldı',
      links: [
        { label: 'İndir', url: 'https://mirola.app/d/1', type: 'download' },
        { label: 'Sil', url: 'https://mirola.app/d/1/delete?token=t0k', type: 'delete' },
      ],
    };
    stubFetch({ 'GET /ai/conversations': ok([]), 'POST /ai/agent': ok(reply) });
    const { wrapper, fake } = await mountScreen(() => import('./AssistantView.vue'), { path: '/assistant', user: USER, desktop: true, attachTo: document.body });
    await wrapper.find('.composer textarea').setValue('paylaş');
    await buttonByText(wrapper, 'Gönder').trigger('click');
    await flushPromises();
    for (const b of wrapper.findAll('.bubble.assistant .link-row button[aria-label="Kopyala"]')) await b.trigger('click');
    await flushPromises();
    expect(fake.callsOf('clip_write_text').map((c) => c.args)).toEqual([
      { text: 'https://mirola.app/d/1' },
      { text: 'https://mirola.app/d/1/delete?token=t0k', secret: true },
    ]);
  });

  it('blocks the composer while a confirmation is open; "Yeni" drops it', async () => {
    const { wrapper, store } = await chatPage({
      'POST /ai/agent': ok({ status: 'confirmation', message: 'Emin misin?', preview: { subject: 'K', body: 'B' }, resumeToken: 't' }),
    });
    await wrapper.find('.composer textarea').setValue('mail');
    await wrapper.find('.composer textarea').trigger('keydown', { key: 'Enter' });
    await flushPromises();
    const input = wrapper.find('.composer textarea');
    expect(input.attributes('disabled')).toBeDefined();
    expect(input.attributes('placeholder')).toBe('Önce yukarıdaki onayı yanıtla…');
    expect(wrapper.find('button[aria-label="Dosya ekle"]').attributes('disabled')).toBeDefined();
    expect(buttonByText(wrapper, 'Gönder').attributes('disabled')).toBeDefined();
    expect(wrapper.find('.card.confirm input').element.value).toBe('K');
    await buttonByText(wrapper, 'Yeni').trigger('click');
    await flushPromises();
    expect(store.pendingToken).toBeNull();
    expect(wrapper.find('.composer textarea').attributes('disabled')).toBeUndefined();
  });

  it('an older question\'s options are disabled while a confirmation is open', async () => {
    const answers = [
      ok({ status: 'clarification', message: 'Hangisi?', options: ['A', 'B'] }),
      ok({ status: 'confirmation', message: 'Emin misin?', preview: {}, resumeToken: 't' }),
    ];
    const { wrapper, api } = await chatPage({ 'POST /ai/agent': () => answers.shift() });
    for (const text of ['mail', 'ikisi']) {
      await wrapper.find('.composer textarea').setValue(text);
      await wrapper.find('.composer textarea').trigger('keydown', { key: 'Enter' });
      await flushPromises();
    }
    const option = buttonByText(wrapper, 'A');
    expect(option.attributes('disabled')).toBeDefined();
    await option.trigger('click');
    await flushPromises();
    expect(api.requests.filter((r) => r.path === '/ai/agent')).toHaveLength(2);
    expect(wrapper.find('.card.confirm').exists()).toBe(true);
  });

  it('a pasted image becomes the attachment and inserts no text', async () => {
    const { wrapper, api, store } = await chatPage({ 'POST /files/upload': ok({ id: 'up1', fileName: 'ekran.png', contentType: 'image/png' }) });
    const file = new File([new Uint8Array([1, 2])], 'image.png', { type: 'image/png' });
    const event = new Event('paste', { bubbles: true, cancelable: true });
    event.clipboardData = { items: [{ kind: 'file', getAsFile: () => file }] };
    wrapper.find('.composer textarea').element.dispatchEvent(event);
    await flushPromises();
    expect(event.defaultPrevented).toBe(true);
    expect(wrapper.find('.composer textarea').element.value).toBe('');
    expect(api.requests.some((r) => r.path === '/files/upload')).toBe(true);
    expect(store.attached).toMatchObject({ fileId: 'up1', fileName: 'ekran.png' });
    expect(wrapper.find('.chip').text()).toContain('ekran.png');
    expect(buttonByText(wrapper, 'Gönder').attributes('disabled')).toBeUndefined();
  });

  it('the working line rotates every 2500 ms and shows the label of the step', async () => {
    const { wrapper, store } = await chatPage({ 'POST /ai/agent': () => new Promise(() => {}) });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      await wrapper.find('.composer textarea').setValue('uzun iş');
      await buttonByText(wrapper, 'Gönder').trigger('click');
      await flushPromises();
      const line = () => wrapper.find('.working').text();
      expect(line()).toBe('🤖 Asistan çalışıyor…');
      vi.advanceTimersByTime(2499);
      await flushPromises();
      expect(line()).toBe('🤖 Asistan çalışıyor…');
      vi.advanceTimersByTime(1);
      await flushPromises();
      expect(line()).toBe('🔧 Araçları kullanıyor…');
      store.onProgress('send_email');
      await flushPromises();
      expect(line()).toBe('✉️ Mailini gönderiyorum…');
      store.stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it('typing renders no earlier message again in a long conversation', async () => {
    let renders = 0;
    vi.doMock('../../core/markdown.js', async (original) => {
      const real = await original();
      return { ...real, markdownFragment: (...a) => (renders++, real.markdownFragment(...a)) };
    });
    const messages = Array.from({ length: 2000 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: `**${i}**`, createdAt: null }));
    const { wrapper, store } = await chatPage({ 'GET /ai/conversations/1': ok({ messages }) });
    await store.open(1);
    await flushPromises();
    const before = renders;
    expect(before).toBe(1000);
    for (const t of ['a', 'ab', 'abc']) await wrapper.find('.composer textarea').setValue(t);
    await flushPromises();
    expect(renders).toBe(before);
  });
});

describe('tasks', () => {
  const task = { id: 4, title: 'Sabah maili', enabled: true, lastStatus: 'ok', schedule: { kind: 'daily' }, scheduleText: 'her gün 10:00', nextRunLocal: '16.12 10:00' };

  it('a 409 on "Şimdi çalıştır" keeps the status; a run sets running', async () => {
    const { wrapper } = await chatPage({
      'GET /ai/tasks': ok([task]),
      'GET /ai/pending-actions': ok([{ id: 1, tool: 'send_email', description: 'Mail', preview: { to: 'a@b' }, status: 'pending' }, { id: 2, status: 'done', resolvedAt: 'x' }]),
      'POST /ai/tasks/4/run': { status: 409, body: {} },
    });
    await wrapper.vm.$router.push('/assistant?tab=tasks');
    await flushPromises();
    expect(wrapper.text()).toContain('Onay bekleyen işlemler (1)');
    expect(wrapper.find('.task .status').text()).toBe('başarılı');
    await buttonByText(wrapper, 'Şimdi çalıştır').trigger('click');
    await flushPromises();
    expect(wrapper.text()).toContain('Bu görev zaten çalışıyor');
    expect(wrapper.find('.task .status').text()).toBe('başarılı');
  });
});

describe('floating panel', () => {
  async function pill(routes = {}) {
    stubFetch({ 'GET /ai/conversations': ok([]), 'GET /ai/pending-actions': ok([]), ...routes });
    const m = await mountScreen(() => import('./AssistantPanel.vue'), { path: '/home', user: USER, attachTo: document.body });
    const { useAssistantPanel } = await import('./panel.js');
    return { ...m, panel: useAssistantPanel() };
  }
  const pointer = (el, type, clientX) => {
    const e = new MouseEvent(type, { bubbles: true, clientX });
    el.dispatchEvent(e);
  };

  it.each([
    ['+30 px stays', [0, 30], { docked: false, panelMin: true }],
    ['+50 px docks', [0, 50], { docked: true, panelMin: true }],
    ['−20 px stays put', [0, -20], { docked: false, panelMin: true }],
    ['3 px opens', [0, 3], { docked: false, panelMin: false }],
  ])('a drag of %s', async (_, [from, to], want) => {
    const { wrapper, panel } = await pill();
    const fab = wrapper.find('.assistant-fab').element;
    pointer(fab, 'pointerdown', 100 + from);
    pointer(fab, 'pointermove', 100 + to);
    if (to < 0) expect(fab.style.transform).toBe('translateX(0px)');
    pointer(fab, 'pointerup', 100 + to);
    await flushPromises();
    expect({ docked: panel.docked.value, panelMin: panel.panelMin.value }).toEqual(want);
    panel.minimize();
    panel.docked.value = false;
  });

  it('a cancelled pointer resets; a press outside reduces the open panel unless inside a dialog', async () => {
    const { wrapper, panel } = await pill();
    const fab = wrapper.find('.assistant-fab').element;
    pointer(fab, 'pointerdown', 100);
    pointer(fab, 'pointermove', 160);
    await flushPromises();
    expect(fab.classList.contains('faded')).toBe(true);
    fab.dispatchEvent(new Event('pointercancel'));
    await flushPromises();
    expect(fab.style.transform).toBe('translateX(0px)');
    panel.open();
    await flushPromises();
    for (const cls of ['ov', 'sy-ov', 'gm-ov']) {
      const overlay = document.createElement('div');
      overlay.className = cls;
      overlay.append(document.createElement('button'));
      document.body.append(overlay);
      pointer(overlay.firstChild, 'pointerdown', 1);
      expect(panel.panelMin.value).toBe(false);
    }
    pointer(wrapper.find('.ap button').element, 'pointerdown', 1);
    expect(panel.panelMin.value).toBe(false);
    pointer(document.body, 'pointerdown', 1);
    expect(panel.panelMin.value).toBe(true);
  });
});
