import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { stubFetch } from '../../testing/stubFetch.js';
import { holdAnswers } from '../../testing/heldRoutes.js';
import { useAssistantStore } from './store.js';
import { useAssistantPanel, installAssistantNotifier } from './panel.js';
import { useNotificationsStore } from '../../core/notifications.js';
import { PROGRESS_LABELS, progressText, ROTATING } from './progressLabels.js';

// A platform whose /ai/agent answers come from a queue; every request is kept.
function platform(answers) {
  const queue = [...answers];
  const api = stubFetch({
    'POST /ai/agent': () => queue.shift() || { status: 200, body: { status: 'done', message: 'bitti' } },
    'GET /ai/conversations': { status: 200, body: [{ id: 9, title: 'T' }] },
  });
  api.agentBodies = () => api.requests.filter((r) => r.path === '/ai/agent').map((r) => r.body);
  api.listLoads = () => api.requests.filter((r) => r.path === '/ai/conversations').length;
  return api;
}
const ok = (body) => ({ status: 200, body });
const texts = (s) => s.messages.map((m) => [m.role, m.text]);
const idle = (s) => ({ loading: s.loading, continuing: s.continuing, progressKey: s.progressKey });
const IDLE = { loading: false, continuing: false, progressKey: '' };

beforeEach(() => setActivePinia(createPinia()));
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('agent loop', () => {
  it('stops after 40 continue steps with the step-limit message and reloads the list', async () => {
    const api = platform(Array.from({ length: 45 }, () => ok({ status: 'continue', conversationId: 5, resumeToken: 'r' })));
    const s = useAssistantStore();
    await s.send('uzun iş');
    expect(api.agentBodies()).toHaveLength(40);
    expect(s.messages.at(-1)).toMatchObject({ role: 'assistant', error: true, text: expect.stringContaining('adım sınırına') });
    expect(api.listLoads()).toBe(1);
    expect(idle(s)).toEqual(IDLE);
  });

  it('sends only the keys it has; follow-ups carry the held id, the token and the clock', async () => {
    const api = platform([ok({ status: 'continue', conversationId: 5, resumeToken: 'r1', message: 'adım' }), ok({ status: 'continue' }), ok({ status: 'done', message: 'tamam' })]);
    const s = useAssistantStore();
    await s.send('  merhaba  ');
    const [first, second, third] = api.agentBodies();
    expect(Object.keys(first)).toEqual(['message', 'clientTime', 'timeZone']);
    expect(first.message).toBe('merhaba');
    expect(Object.keys(second)).toEqual(['conversationId', 'resumeToken', 'clientTime', 'timeZone']);
    expect(second).toMatchObject({ conversationId: 5, resumeToken: 'r1' });
    expect(Object.keys(third)).toEqual(['conversationId', 'clientTime', 'timeZone']);
    expect(texts(s)).toEqual([['user', 'merhaba'], ['tool', 'adım'], ['assistant', 'tamam']]);
  });

  it.each([
    ['platform error text', { status: 500, body: { error: 'Sunucu yoruldu' } }, 'Sunucu yoruldu', true],
    ['empty final message', ok({ status: 'done', message: '' }), '(boş yanıt)', undefined],
    ['status error', ok({ status: 'error', message: 'olmadı' }), 'olmadı', true],
    ['unknown final status', ok({ status: 'weird', message: 'yeni tür', links: [{ label: 'a', url: 'https://x' }] }), 'yeni tür', undefined],
  ])('%s', async (_, answer, text, error) => {
    platform([answer]);
    const s = useAssistantStore();
    await s.send('x');
    expect(s.messages.at(-1)).toMatchObject({ role: 'assistant', text });
    expect(s.messages.at(-1).error).toBe(error);
    expect(idle(s)).toEqual(IDLE);
  });

  it('falls back to its own text when the request fails without one', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new Error(''))));
    const s = useAssistantStore();
    await s.send('x');
    expect(s.messages.at(-1)).toMatchObject({ text: 'İstek başarısız', error: true });
  });

  it.each([
    ['without Retry-After', {}, 10],
    ['with Retry-After 120', { 'Retry-After': '120' }, 60],
  ])('a 429 %s waits its time, then sends the same request again', async (_, headers, wait) => {
    vi.useFakeTimers();
    const api = platform([{ status: 429, body: {}, headers }, ok({ status: 'done', message: 'oldu' })]);
    const s = useAssistantStore();
    const run = s.send('x');
    await vi.advanceTimersByTimeAsync(0);
    expect(s.messages.at(-1)).toMatchObject({ role: 'tool', text: `Hız sınırı: ${wait} sn bekleniyor…` });
    await vi.advanceTimersByTimeAsync(wait * 1000 - 1);
    expect(api.agentBodies()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await run;
    const [a, b] = api.agentBodies();
    expect(b.message).toBe(a.message);
    expect(s.messages.at(-1).text).toBe('oldu');
  });

  it('stop during a 429 wait ends at once, without reloading the list', async () => {
    vi.useFakeTimers();
    const api = platform([{ status: 429, body: {} }]);
    const s = useAssistantStore();
    const run = s.send('x');
    await vi.advanceTimersByTimeAsync(0);
    s.stop();
    await run;
    expect(s.messages.at(-1)).toMatchObject({ role: 'assistant', text: '⏹ Durduruldu.' });
    expect(api.listLoads()).toBe(0);
    expect(idle(s)).toEqual(IDLE);
  });

  it('stop in flight aborts the request', async () => {
    let seen;
    vi.stubGlobal('fetch', vi.fn((url, init) => new Promise((_, reject) => {
      seen = init.signal;
      init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
    })));
    const s = useAssistantStore();
    const run = s.send('x');
    await flushPromises();
    s.onProgress('db_query');
    expect(s.progressKey).toBe('db_query');
    s.stop();
    await run;
    expect(seen.aborted).toBe(true);
    expect(s.messages.at(-1).text).toBe('⏹ Durduruldu.');
    expect(idle(s)).toEqual(IDLE);
    s.onProgress('db_query');
    expect(s.progressKey).toBe('');
  });

  it('a run stopped by a new conversation adds nothing to the new thread', async () => {
    vi.stubGlobal('fetch', vi.fn((url, init) => new Promise((_, reject) => {
      init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
    })));
    const s = useAssistantStore();
    const run = s.send('x');
    await flushPromises();
    s.newConversation();
    await run;
    expect(s.messages).toEqual([]);
    expect(s.conversationId).toBeNull();
    expect(s.loading).toBe(false);
  });
});

describe('answers for a conversation left behind', () => {
  const conversation = (id) => ok({ messages: [{ role: 'assistant', content: `sohbet ${id}`, createdAt: '2026-01-01T00:00:00Z' }] });

  // What was left answers first, while anything newer is still on its way.
  it.each([
    ['a run, after a new conversation', (s) => s.send('x'), (s) => s.newConversation(), [], null],
    ['an opened conversation, after a new conversation', (s) => s.open(1), (s) => s.newConversation(), [], null],
    ['an opened conversation, after another is opened', (s) => s.open(1), (s) => s.open(2), [['assistant', 'sohbet 2']], 2],
  ])('%s: never reaches the screen', async (_, ask, leave, atLast, finalId) => {
    const { waiting, held } = holdAnswers({
      'POST /ai/agent': ok({ status: 'done', message: 'eski', conversationId: 1 }),
      'GET /ai/conversations/1': conversation(1),
      'GET /ai/conversations/2': conversation(2),
    });
    stubFetch({ 'GET /ai/conversations': ok([]), ...held });
    const s = useAssistantStore();
    const asked = ask(s);
    await flushPromises();
    const left = waiting.splice(0);
    expect(left).toHaveLength(1);
    const after = leave(s);
    await flushPromises();
    left[0]();
    expect([undefined, null]).toContain(await asked);
    expect([texts(s), s.conversationId]).toEqual([[], null]);
    waiting.splice(0).forEach((release) => release());
    await after;
    expect([texts(s), s.conversationId]).toEqual([atLast, finalId]);
    expect(s.loading).toBe(false);
  });
});

describe('confirmation and guards', () => {
  const confirmation = (preview) => ok({ status: 'confirmation', message: 'Gönderilsin mi?', preview, resumeToken: 'tok', conversationId: 3 });

  it.each([
    ['edited subject and body', { subject: 'Konu', body: 'Metin', to: 'a@b' }, (m) => Object.assign(m, { editSubject: 'Yeni', editBody: 'Yeni metin' }), { subject: 'Yeni', body: 'Yeni metin' }],
    ['no subject or body', { path: '/x' }, () => {}, {}],
  ])('approval with %s', async (_, preview, edit, edits) => {
    const api = platform([confirmation(preview)]);
    const s = useAssistantStore();
    await s.send('mail at');
    const card = s.messages.at(-1);
    expect(card.confirm).toBe(true);
    expect(s.pendingToken).toBe('tok');
    edit(card);
    await s.respondConfirm(true, card);
    const last = api.agentBodies().at(-1);
    expect(last).toMatchObject({ conversationId: 3, resumeToken: 'tok', confirm: true, edits });
    expect(last.edits).toEqual(edits);
    expect(s.messages.some((m) => m.confirm)).toBe(false);
    expect(texts(s).at(-2)).toEqual(['user', '✅ Onayladım']);
  });

  it('a decline sends confirm false without edits; a rewrite sends the directive and token', async () => {
    const api = platform([confirmation({ subject: 'K', body: 'B' }), ok({ status: 'done' }), confirmation({ subject: 'K' })]);
    const s = useAssistantStore();
    await s.send('a');
    await s.respondConfirm(false, s.messages.at(-1));
    expect(api.agentBodies()[1]).not.toHaveProperty('edits');
    expect(api.agentBodies()[1].confirm).toBe(false);
    await s.send('b');
    const card = s.messages.at(-1);
    card.directive = '   ';
    await s.recompose(card);
    expect(api.agentBodies()).toHaveLength(3);
    card.directive = ' kısalt ';
    await s.recompose(card);
    expect(api.agentBodies()[3]).toMatchObject({ message: 'kısalt', resumeToken: 'tok' });
    expect(texts(s).at(-2)).toEqual(['user', '↺ kısalt']);
  });

  it('refuses to start while a confirmation is open, loading or uploading, and an empty send', async () => {
    const api = platform([confirmation({})]);
    const s = useAssistantStore();
    await s.send('   ');
    expect(api.agentBodies()).toHaveLength(0);
    await s.send('a');
    await s.send('b');
    expect(api.agentBodies()).toHaveLength(1);
    s.newConversation();
    s.uploading = true;
    await s.send('c');
    s.uploading = false;
    s.loading = true;
    await s.send('d');
    await s.pickOption('e', {});
    expect(await s.open(4)).toBe(false);
    expect(api.agentBodies()).toHaveLength(1);
  });

  it('an attachment alone posts an empty message with attachedFile', async () => {
    const api = platform([]);
    api.routes['POST /files/upload'] = ok({ id: 'f1' });
    const s = useAssistantStore();
    expect(await s.upload(new File(['x'], 'a.png', { type: 'image/png' }))).toBeNull();
    await s.send('');
    expect(api.agentBodies()[0]).toMatchObject({ message: '', attachedFile: { fileId: 'f1', fileName: 'a.png', contentType: 'image/png' } });
    expect(s.messages[0].text).toBe('📎 a.png\n');
    expect(s.attached).toBeNull();
  });

  it('a failed upload leaves no attachment and gives its text', async () => {
    const api = platform([]);
    api.routes['POST /files/upload'] = ok({});
    const s = useAssistantStore();
    expect(await s.upload(new File(['x'], 'a.txt'))).toBe('Dosya yüklenemedi');
    api.routes['POST /files/upload'] = { status: 413, body: { error: 'Çok büyük' } };
    expect(await s.upload(new File(['x'], 'a.txt'))).toBe('Çok büyük');
    expect(s.attached).toBeNull();
  });

  it('an older question\'s option cannot be picked while a confirmation is open', async () => {
    const api = platform([ok({ status: 'clarification', message: 'Hangisi?', options: ['A', 'B'] }), confirmation({})]);
    const s = useAssistantStore();
    await s.send('x');
    const question = s.messages.at(-1);
    await s.send('ikisi de');
    expect(s.confirming).toBe(true);
    await s.pickOption('A', question);
    expect(api.agentBodies()).toHaveLength(2);
    expect([s.confirming, s.pendingToken, question.options]).toEqual([true, 'tok', ['A', 'B']]);
  });

  it('a picked option leaves its message and goes out as the next message', async () => {
    const api = platform([ok({ status: 'clarification', message: 'Hangisi?', options: ['A', 'B'] })]);
    const s = useAssistantStore();
    await s.send('x');
    const question = s.messages.at(-1);
    expect(question.options).toEqual(['A', 'B']);
    await s.pickOption('B', question);
    expect(question.options).toBeUndefined();
    expect(api.agentBodies()[1].message).toBe('B');
  });

  it('opens a conversation with fresh ids, and a missing date becomes now', async () => {
    const api = platform([]);
    api.routes['GET /ai/conversations/7'] = ok({ messages: [{ role: 'user', content: 'a', createdAt: '2026-01-02T03:04:05Z' }, { role: 'assistant', content: 'b', createdAt: 'bozuk' }] });
    const s = useAssistantStore();
    expect(await s.open(7)).toBe(true);
    expect(s.conversationId).toBe(7);
    expect(s.messages[0].at).toBe(Date.parse('2026-01-02T03:04:05Z'));
    expect(Math.abs(s.messages[1].at - Date.now())).toBeLessThan(5000);
    expect(new Set(s.messages.map((m) => m.id)).size).toBe(2);
    expect(await s.open(8)).toBe(false);
    expect(s.conversationId).toBe(7);
  });
});

describe('reply notifier and progress labels', () => {
  it('counts and announces answers while reduced, ignores tool lines and loaded threads, clears on opening', async () => {
    const api = platform([ok({ status: 'continue', message: 'ara adım' }), ok({ status: 'error', message: `a\n\n  b ${'x'.repeat(300)}` })]);
    installAssistantNotifier();
    const panel = useAssistantPanel();
    const notes = useNotificationsStore();
    await panel.assistant.send('x');
    await flushPromises();
    expect(panel.unseen.value).toBe(1);
    const notice = notes.items[0];
    expect(notice).toMatchObject({ kind: 'error', title: 'Asistan cevap verdi', source: 'assistant' });
    expect(notice.message).toHaveLength(160);
    expect(notice.message.startsWith('a b xxx')).toBe(true);
    expect(notes.items).toHaveLength(1);
    window.dispatchEvent(new CustomEvent('assistant:open'));
    await flushPromises();
    expect([panel.unseen.value, panel.panelMin.value]).toEqual([0, false]);
    await panel.assistant.send('y');
    await flushPromises();
    expect(notes.items).toHaveLength(1);
    panel.minimize();
    api.routes['GET /ai/conversations/3'] = ok({ messages: [{ role: 'assistant', content: 'eski' }] });
    await panel.assistant.open(3);
    await flushPromises();
    expect([notes.items.length, panel.unseen.value]).toEqual([1, 0]);
  });

  it('labels every key in its form, the rest with the fallback, and rotates otherwise', () => {
    const keys = Object.keys(PROGRESS_LABELS);
    expect(keys).toHaveLength(153);
    for (const label of Object.values(PROGRESS_LABELS)) expect(label).toMatch(/^\S+ \S.*…$/u);
    expect(progressText('ssh_run', false, 0)).toBe('⚡ Sunucuda komut çalıştırıyorum…');
    expect(progressText('toString', false, 0)).toBe('🔧 İşlem yapıyorum…');
    expect(progressText('', true, 3)).toBe('⏩ Devam ediyor…');
    expect([0, 1, 2, 3, 4].map((t) => progressText('', false, t))).toEqual([...ROTATING, ROTATING[0]]);
  });
});
