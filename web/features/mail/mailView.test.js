import { afterEach, describe, expect, it, vi } from 'vitest';
import { enableAutoUnmount, flushPromises } from '@vue/test-utils';
import { mountScreen } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';

const user = { id: 1, username: 'demo' };
const SID = 's1';
const inbox = (unread) => ({ name: 'INBOX', isInbox: true, unreadCount: unread, totalCount: 9 });
const msgs = [
  { uniqueId: 'u1', id: 11, messageId: '<a@x>', subject: 'Birinci', from: { name: 'Ali', email: 'ali@x' }, isRead: false },
  { uniqueId: 'u2', id: 12, messageId: '<b@x>', subject: 'İkinci', from: { email: 'veli@x' }, isRead: true },
];

// A platform with a managed mailbox whose inbox unread count the test sets.
function platform(state) {
  return stubFetch({
    'GET /mail/sessions': { body: [] },
    'GET /mail/saved-accounts': { body: [{ id: 7, email: 'demo@mirola.test', isManaged: true }] },
    'GET /mailbox': { body: { exists: true, mailbox: { address: 'demo@mirola.test', usedBytes: 1536, quotaBytes: 10240 } } },
    'POST /mail/connect-saved/7': { body: { id: SID, email: 'demo@mirola.test' } },
    [`GET /mail/folders/${SID}`]: () => state.folders || { body: state.noInbox ? [{ name: 'Archive' }] : [inbox(state.unread)] },
    [`GET /mail/messages/${SID}`]: () => ({ body: { messages: msgs, totalCount: 2, unreadCount: 1 } }),
    [`GET /mail/message/${SID}/INBOX/u1`]: () => state.detail || { body: { ...msgs[0], textBody: 'Merhaba <b>' } },
    [`GET /mail/message/${SID}/INBOX/u2`]: { body: { ...msgs[1], htmlBody: '<p>HTML</p><script>x()</script>' } },
  });
}

async function open(state, path = '/server/mail') {
  const api = platform(state);
  const m = await mountScreen(() => import('./MailView.vue'), { path, route: '/server/mail', user });
  await flushPromises();
  return { ...m, api };
}

// Each screen goes before the next test, so no late tooltip update outlives the page.
enableAutoUnmount(afterEach);
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('MailView', () => {
  // The kit's dialog closes the same way on Escape, on a click beside it and on its close button.
  it('closing an untouched message closes it at once, and a message written in only after a question', async () => {
    const { wrapper } = await open({ unread: 1 });
    const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
    const escape = () => document.querySelector('.p-dialog-close-button').click();
    const shown = () => Boolean(document.querySelector('textarea[aria-label="Mesaj"]'));
    await wrapper.findAll('button').find((b) => b.text() === 'Yeni Mesaj').trigger('click');
    await flushPromises();
    expect(shown()).toBe(true);
    escape();
    await flushPromises();
    expect(shown()).toBe(false);
    await wrapper.findAll('button').find((b) => b.text() === 'Yeni Mesaj').trigger('click');
    await flushPromises();
    const body = document.querySelector('textarea[aria-label="Mesaj"]');
    body.value = 'Uzun bir taslak';
    body.dispatchEvent(new Event('input'));
    await flushPromises();
    escape();
    await flushPromises();
    // The question is the screen's own; the kit's dialog lies over the page.
    expect([shown(), wrapper.text().includes('Mesaj silinsin mi?')]).toEqual([true, true]);
    await wrapper.findAll('button').find((b) => b.text() === 'Vazgeç').trigger('click');
    await flushPromises();
    expect([shown(), document.querySelector('textarea[aria-label="Mesaj"]').value]).toEqual([true, 'Uzun bir taslak']);
    button('İptal').click();
    await flushPromises();
    await wrapper.findAll('button').find((b) => b.text() === 'Sil').trigger('click');
    await flushPromises();
    expect(shown()).toBe(false);
  });

  it('signed out shows only the sign-in text', async () => {
    stubFetch();
    const { wrapper } = await mountScreen(() => import('./MailView.vue'), { path: '/server/mail' });
    expect(wrapper.text()).toContain('Mail için giriş yap.');
  });

  it('opens the managed mailbox with the "mail-session" job; "Kes" ends it', async () => {
    const { wrapper, api } = await open({ unread: 1 });
    const { useJobsStore } = await import('../../core/jobs.js');
    expect(useJobsStore().running.map((j) => [j.id, j.label])).toEqual([['mail-session', 'Mail: demo@mirola.test']]);
    expect(wrapper.text()).toContain('Gelen Kutusu');
    expect(wrapper.text()).toContain('Birinci');
    expect(wrapper.text()).toContain(' · 1 okunmamış');
    expect(api.requests.find((r) => r.path.startsWith(`/mail/messages/${SID}`)).path).toBe(`/mail/messages/${SID}?folder=INBOX&page=1&pageSize=50`);
    api.routes[`DELETE /mail/disconnect/${SID}`] = { body: {} };
    await wrapper.findAll('button').find((b) => b.text() === 'Kes').trigger('click');
    await flushPromises();
    expect(useJobsStore().running).toEqual([]);
    expect(wrapper.text()).toContain('Bağlantı kesildi');
    expect(wrapper.text()).toContain('Hesaplar');
  });

  it('an HTML body goes only into a frame that grants nothing; a text body as text', async () => {
    const { wrapper } = await open({ unread: 1 });
    const rows = () => wrapper.findAll('.row');
    await rows()[1].trigger('click');
    await flushPromises();
    const frame = wrapper.find('iframe');
    expect(frame.attributes('sandbox')).toBe('');
    expect(frame.attributes('srcdoc')).toContain('<p>HTML</p><script>x()</script>');
    expect(document.querySelectorAll('script')).toHaveLength(0);
    expect(wrapper.findAll('.msg p').map((p) => p.text())).not.toContain('HTML');
    await rows()[0].trigger('click');
    await flushPromises();
    expect(wrapper.find('pre.text').text()).toBe('Merhaba <b>');
    expect(wrapper.findAll('iframe')).toHaveLength(0);
  });

  it.each([
    ['Oturum bulunamadı', true],
    ['session expired', true],
    ['Sunucu meşgul', false],
  ])('a failed message load with "%s" leaves the session: %s', async (error, leaves) => {
    const state = { unread: 1, detail: { status: 500, body: { error } } };
    const { wrapper } = await open(state);
    await wrapper.findAll('.row')[0].trigger('click');
    await flushPromises();
    expect(wrapper.text()).toContain(leaves ? 'Oturum süresi doldu, tekrar bağlan' : error);
    expect(wrapper.find('.session').exists()).toBe(!leaves);
  });

  it('refresh: 3 → 5 unread flashes "2 yeni mesaj"; 5 → 4 is silent when automatic, "Güncel" when manual', async () => {
    const state = { unread: 3 };
    const { wrapper } = await open(state);
    state.unread = 5;
    window.dispatchEvent(new CustomEvent('mail:received', { detail: { address: 'DEMO@mirola.test' } }));
    await flushPromises();
    expect(wrapper.find('.flash').text()).toBe('2 yeni mesaj');
    state.unread = 4;
    window.dispatchEvent(new CustomEvent('mail:received', { detail: {} }));
    await flushPromises();
    expect(wrapper.find('.flash').text()).toBe('2 yeni mesaj');
    await wrapper.find('button[aria-label="Yenile"]').trigger('click');
    await flushPromises();
    expect(wrapper.find('.flash').text()).toBe('Güncel');
  });

  it.each([
    ['a refresh', async (w) => w.find('button[aria-label="Yenile"]').trigger('click'), 'Güncel', false],
    ['a message the server refuses', async (w) => w.findAll('.row')[0].trigger('click'), 'Sunucu meşgul', true],
  ])('the flash line shows %s, an error as one', async (_, act, text, failed) => {
    const { wrapper } = await open({ unread: 1, detail: { status: 503, body: { error: 'Sunucu meşgul' } } });
    await act(wrapper);
    await flushPromises();
    const line = wrapper.find('[data-flash]');
    expect([line.text(), line.classes('err')]).toEqual([text, failed]);
  });

  it('mail for another account does not refresh', async () => {
    const state = { unread: 3 };
    const { api } = await open(state);
    const before = api.requests.length;
    window.dispatchEvent(new CustomEvent('mail:received', { detail: { address: 'baska@x' } }));
    await flushPromises();
    expect(api.requests.length).toBe(before);
  });

  it.each([
    ['<b@x>', '', 'İkinci'],
    ['u1', '', 'Merhaba <b>'],
    ['12', '', 'İkinci'],
    ['yok', 'Birinci', 'Merhaba <b>'],
  ])('a deep link msg=%s s=%s opens the message and clears the query', async (msg, s, shown) => {
    const { wrapper, router } = await open({ unread: 1 }, `/server/mail?box=mirola&msg=${encodeURIComponent(msg)}&s=${encodeURIComponent(s)}`);
    await flushPromises();
    expect(wrapper.find('.detail').text()).toContain(shown);
    expect(router.currentRoute.value.fullPath).toBe('/server/mail');
  });

  it('a deep link that matches nothing opens nothing, still clears the query; without an inbox it reads "INBOX"', async () => {
    const { wrapper, router, api } = await open({ noInbox: true }, '/server/mail?msg=none');
    await flushPromises();
    expect(wrapper.text()).toContain('Bir mesaj seç.');
    expect(router.currentRoute.value.fullPath).toBe('/server/mail');
    expect(api.requests.filter((r) => r.path.includes('/mail/messages/')).every((r) => r.path.includes('folder=INBOX'))).toBe(true);
  });

  // Leaving the session and coming back to the screen keeps the accounts
  // list: no second session is opened behind the user's back.
  it.each([['Hesaplar'], ['Kes']])('after "%s", coming back to the screen opens no session', async (button) => {
    const { wrapper, router, api } = await open({ unread: 1 });
    api.routes[`DELETE /mail/disconnect/${SID}`] = { body: {} };
    await wrapper.findAll('button').find((b) => b.text() === button).trigger('click');
    await flushPromises();
    await router.push('/elsewhere');
    await router.push('/server/mail');
    await flushPromises();
    expect(api.requests.filter((r) => r.path === '/mail/connect-saved/7')).toHaveLength(1);
    expect(wrapper.find('.session').exists()).toBe(false);
  });

  it('an account clicked twice while it connects opens one session', async () => {
    const { wrapper, api } = await open({ unread: 1 });
    await wrapper.findAll('button').find((b) => b.text() === 'Hesaplar').trigger('click');
    await flushPromises();
    let answer;
    api.routes['POST /mail/connect-saved/7'] = () => new Promise((resolve) => (answer = resolve));
    const card = wrapper.find('button.open');
    await card.trigger('click');
    await card.trigger('click');
    await flushPromises();
    answer({ body: { id: SID, email: 'demo@mirola.test' } });
    await flushPromises();
    expect(api.requests.filter((r) => r.path === '/mail/connect-saved/7')).toHaveLength(2);
    expect(wrapper.find('.session').exists()).toBe(true);
  });
});
