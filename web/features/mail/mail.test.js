import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises } from '@vue/test-utils';
import { stubFetch } from '../../testing/stubFetch.js';
import { mailApi } from './mailApi.js';
import { mailHealth } from './mailHealth.js';
import { composeTitle, defaultSender, escapeHtml, forwardForm, quotedBody, replyForm, senderChoices } from './compose.js';
import { findLinked, folderBadge, folderLabel, isExpired, mailSize, orderFolders, pageCount } from './folders.js';
import { applyPreset, defaultPort, emptyConnectForm, MAIL_PRESETS, senderOf } from './mailPresets.js';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  localStorage.clear();
});

describe('mailApi', () => {
  it.each([
    [() => mailApi.messages('s/1', 'Arşiv/2024', 2), 'GET', '/mail/messages/s%2F1?folder=Ar%C5%9Fiv%2F2024&page=2&pageSize=50'],
    [() => mailApi.message('s', 'A/B', 'u/1'), 'GET', '/mail/message/s/A%2FB/u%2F1'],
    [() => mailApi.remove('s', 'INBOX', 7), 'DELETE', '/mail/message/s/INBOX/7'],
    [() => mailApi.connectSaved(3), 'POST', '/mail/connect-saved/3'],
    [() => mailApi.createMailbox(), 'POST', '/mailbox', {}],
    [() => mailApi.send('s', { to: 'a@b', cc: '', subject: 'K', body: 'x', isHtml: true }), 'POST', '/mail/send/s', { to: 'a@b', subject: 'K', body: 'x', isHtml: true }],
    [() => mailApi.send('s', { to: 'a@b', cc: 'c@d', subject: 'K', body: 'x' }), 'POST', '/mail/send/s', { to: 'a@b', cc: 'c@d', subject: 'K', body: 'x', isHtml: false }],
    [
      () => mailApi.connect({ type: 'pop3', host: 'h', port: '995', username: 'u', email: '', password: 'p', useSsl: true, smtpHost: '', smtpPort: '587' }),
      'POST', '/mail/connect', { type: 1, host: 'h', port: 995, username: 'u', password: 'p', useSsl: true, smtpPort: 587 },
    ],
    [
      () => mailApi.connect({ type: 'imap', host: 'h', port: 993, username: 'u', email: 'e@x', password: 'p', useSsl: false, smtpHost: 's', smtpPort: 465 }),
      'POST', '/mail/connect', { type: 0, host: 'h', port: 993, username: 'u', email: 'e@x', password: 'p', useSsl: false, smtpHost: 's', smtpPort: 465 },
    ],
  ])('%#: %s %s', async (call, method, path, body) => {
    const api = stubFetch({ [`${method} ${path.split('?')[0]}`]: { body: {} } });
    await call();
    expect(api.requests[0]).toMatchObject({ method, path });
    if (body) expect(api.requests[0].body).toEqual(body);
  });
});

describe('mail health', () => {
  it('failures 1–5 wait 1, 5, 15, 60, 60 minutes; a clear ends it', () => {
    const waits = [];
    for (let i = 0; i < 5; i++) {
      mailHealth.recordFailure(4, i ? 'x' : '', 1000);
      waits.push((mailHealth.get(4).nextAt - 1000) / 60000);
    }
    expect(waits).toEqual([1, 5, 15, 60, 60]);
    expect(mailHealth.get(4)).toMatchObject({ fails: 5, error: 'x' });
    expect(mailHealth.canTry(4, 1000 + 3599999)).toBe(false);
    expect(mailHealth.canTry(4, 1000 + 3600000)).toBe(true);
    mailHealth.clear(4);
    expect([mailHealth.isFailing(4), mailHealth.canTry(4)]).toEqual([false, true]);
  });

  it('the first failure reads "Bağlanamadı" without a text', () => {
    mailHealth.recordFailure(1, '');
    expect(mailHealth.get(1).error).toBe('Bağlanamadı');
  });

  it.each(['{', 'null', '[]', '"x"'])('a stored %s reads as empty', (stored) => {
    localStorage.setItem('mirola.mailHealth', stored);
    expect(mailHealth.get(1)).toBe(null);
    mailHealth.recordFailure(1, 'e');
    expect(JSON.parse(localStorage.getItem('mirola.mailHealth'))[1].fails).toBe(1);
  });
});

describe('compose', () => {
  const detail = { from: { name: 'Ali "A"', email: 'ali@x.com' }, subject: 'Fatura & <ödeme>', date: '2025-03-05T10:00:00Z' };
  const date = new Date('2025-03-05T10:00:00Z').toLocaleString('tr-TR', {});
  const head = (heading) =>
    `<br><div style="border-left:2px solid #ccc;padding-left:12px;margin-top:8px"><div style="font-size:12px;color:#666;margin-bottom:10px">` +
    `---------- ${heading} ----------<br>Kimden: Ali &quot;A&quot; &lt;ali@x.com&gt;<br>Konu: Fatura &amp; &lt;ödeme&gt;<br>Tarih: ${date}</div>`;

  it('quotes a plain-text message escaped inside a wrapping pre', () => {
    const f = replyForm({ ...detail, textBody: '<script>alert(1)</script> & "x"' });
    expect(f).toMatchObject({ to: 'ali@x.com', subject: 'Re: Fatura & <ödeme>' });
    expect(f.quoted).toBe(
      `${head('Önceki mesaj')}<pre style="white-space:pre-wrap;font-family:inherit;margin:0">&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;</pre></div>`,
    );
  });

  it('quotes an HTML message as it is (it is sent, never shown)', () => {
    const f = forwardForm({ ...detail, htmlBody: '<p>Merhaba</p>' });
    expect(f).toMatchObject({ to: '', subject: 'Fwd: Fatura & <ödeme>' });
    expect(f.quoted).toBe(`${head('İletilen mesaj')}<p>Merhaba</p></div>`);
  });

  it('the typed text goes escaped with its line breaks', () => {
    expect(quotedBody('a < b\nc & "d"', 'Q')).toBe('<div>a &lt; b<br>c &amp; &quot;d&quot;</div>Q');
    expect(escapeHtml(`<a href="x">&</a>`)).toBe('&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;');
  });

  it.each([
    ['Fwd: x', 'Yönlendir'],
    ['Re: x', 'Yanıtla'],
    ['x', 'Yeni Mesaj'],
  ])('title of "%s" is %s', (s, t) => expect(composeTitle(s)).toBe(t));

  it('sender choices: managed first with " (Mirola)", saved accounts not yet listed; defaults', () => {
    const choices = senderChoices({
      sessions: [{ id: 's1', email: 'ext@x.com' }, { id: 's2', email: 'Ben@Mirola.test' }],
      accounts: [{ id: 1, email: 'ben@mirola.test', isManaged: true }, { id: 2, email: 'ext@x.com' }, { id: 3, email: 'iki@y.com' }],
      mailboxAddress: 'ben@mirola.test',
    });
    expect(choices.map((c) => [c.key, c.label])).toEqual([
      ['sid:s2', 'Ben@Mirola.test (Mirola)'],
      ['sid:s1', 'ext@x.com'],
      ['acc:3', 'iki@y.com'],
    ]);
    expect(defaultSender(choices, { reply: false, currentSessionId: 's1' })).toBe('sid:s2');
    expect(defaultSender(choices, { reply: true, currentSessionId: 's1' })).toBe('sid:s1');
    expect(defaultSender(choices.slice(1), { reply: false, currentSessionId: 'zz' })).toBe('sid:s1');
    expect(defaultSender([], { reply: true })).toBe(null);
  });
});

describe('folders and sizes', () => {
  it('role folders in role order, the others by Turkish name', () => {
    const folders = [
      { name: 'İş' }, { name: 'Trash', isTrash: true }, { name: 'Çek' }, { name: 'INBOX', isInbox: true },
      { name: 'Işık' }, { name: 'Cam' }, { name: 'Sent', isSent: true }, { name: 'Junk', isSpam: true }, { name: 'Drafts', isDrafts: true },
    ];
    const { roles, other } = orderFolders(folders);
    expect(roles.map(folderLabel)).toEqual(['Gelen Kutusu', 'Gönderilenler', 'Taslaklar', 'İstenmeyen', 'Çöp Kutusu']);
    expect(other.map((f) => f.name)).toEqual(['Cam', 'Çek', 'Işık', 'İş']);
  });

  it.each([
    [{ isInbox: true, unreadCount: 3, totalCount: 9 }, 3],
    [{ isInbox: true, unreadCount: 0, totalCount: 9 }, 0],
    [{ isTrash: true, unreadCount: 0, totalCount: 9 }, 9],
    [{ name: 'x', totalCount: 9 }, 0],
  ])('badge of %o is %i', (f, n) => expect(folderBadge(f)).toBe(n));

  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [512, '512 B'],
    [1536, '1.5 KB'],
    [10240, '10 KB'],
    [9.5 * 1024 ** 3, '9.5 GB'],
  ])('size %s → %s', (n, t) => expect(mailSize(n)).toBe(t));

  it.each([
    [0, 1],
    [50, 1],
    [51, 2],
  ])('%i messages make %i pages', (n, p) => expect(pageCount(n)).toBe(p));

  it.each([
    ['Oturum bulunamadı', true],
    ['session expired', true],
    ['Sunucu hatası', false],
    ['', false],
  ])('"%s" means an expired session: %s', (e, x) => expect(isExpired(e)).toBe(x));

  it('a deep link finds by Message-ID, then uniqueId or id, then subject', () => {
    const list = [{ uniqueId: 'u1', id: 1, messageId: '<a@x>', subject: 'S1' }, { uniqueId: 'u2', id: 22, messageId: '<b@x>', subject: 'S2' }];
    expect(findLinked(list, '<b@x>', 'S1')).toBe(list[1]);
    expect(findLinked(list, 'u1', '')).toBe(list[0]);
    expect(findLinked(list, '22', '')).toBe(list[1]);
    expect(findLinked(list, 'none', 'S2')).toBe(list[1]);
    expect(findLinked(list, 'none', 'x')).toBe(null);
  });
});

describe('connect form', () => {
  it.each([
    ['imap', true, 993],
    ['imap', false, 143],
    ['pop3', true, 995],
    ['pop3', false, 110],
  ])('%s with SSL %s uses port %i', (t, s, p) => expect(defaultPort(t, s)).toBe(p));

  it('the custom-domain preset makes the sender from the user name', () => {
    const form = { ...emptyConnectForm(), email: 'eski@x', username: 'ali' };
    applyPreset(form, MAIL_PRESETS[0]);
    expect(form).toMatchObject({ type: 'imap', useSsl: true, port: 993, smtpPort: 465, separateSender: true, email: '' });
    expect(senderOf(form)).toEqual({ email: `ali@${MAIL_PRESETS[0].domain}` });
    expect(senderOf({ ...form, domain: '', email: 'yok' })).toEqual({ error: 'Gönderen e-posta gerekli' });
    expect(senderOf({ ...emptyConnectForm(), username: 'u' })).toEqual({ email: '' });
  });
});

describe('mail poller', () => {
  let answers;
  let poller;
  let notices;
  const unread = (...ids) => ({ body: { messages: ids.map((id) => ({ uniqueId: id, isRead: false, from: { name: `N${id}`, email: `${id}@x` }, subject: `S${id}` })), totalCount: ids.length, unreadCount: ids.length } });

  beforeEach(async () => {
    vi.useFakeTimers();
    vi.resetModules();
    setActivePinia(createPinia());
    answers = { page: unread('a'), connect: { body: { id: 'sx', email: 'ext@x.com' } } };
    stubFetch({
      'GET /mail/saved-accounts': () => ({ body: [{ id: 1, email: 'ben@mirola.test', isManaged: true }, { id: 2, email: 'ext@x.com' }] }),
      'GET /mail/sessions': () => ({ body: [] }),
      'POST /mail/connect-saved/2': () => answers.connect,
      'GET /mail/messages/sx': () => answers.page,
    });
    poller = await import('./mailPoller.js');
    const { useNotificationsStore } = await import('../../core/notifications.js');
    notices = useNotificationsStore();
    vi.spyOn(notices, 'add').mockImplementation(() => {});
  });
  afterEach(() => poller.stopMailPoller());

  const tick = async () => {
    await vi.advanceTimersByTimeAsync(180000);
  };
  const added = () => notices.add.mock.calls.map(([n]) => [n.title, n.message]);

  it('first poll is silent; one new mail, two, and unread → read → unread each notify', async () => {
    const events = [];
    window.addEventListener('mail:received', (e) => events.push(e.detail));
    poller.startMailPoller();
    await vi.advanceTimersByTimeAsync(0);
    expect(added()).toEqual([]);
    answers.page = unread('a', 'b');
    await tick();
    answers.page = unread('a', 'b', 'c', 'd');
    await tick();
    answers.page = unread('b', 'c', 'd');
    await tick();
    answers.page = unread('a', 'b', 'c', 'd');
    await tick();
    expect(added()).toEqual([['Nb', 'Sb'], ['ext@x.com', '2 yeni mesaj'], ['Na', 'Sa']]);
    expect(events).toEqual([{ address: 'ext@x.com' }, { address: 'ext@x.com' }, { address: 'ext@x.com' }]);
    const paths = fetch.mock.calls.map(([u]) => new URL(u).pathname + new URL(u).search);
    expect(paths.some((p) => p.includes('connect-saved/1'))).toBe(false);
    expect(paths.filter((p) => p.startsWith('/api/mail/messages/sx'))[0]).toContain('folder=INBOX&page=1&pageSize=20');
  });

  it('an account that failed 30 s ago is skipped', async () => {
    const { mailHealth: health } = await import('./mailHealth.js');
    health.recordFailure(2, 'x', Date.now() - 30000);
    poller.startMailPoller();
    await vi.advanceTimersByTimeAsync(0);
    expect(fetch.mock.calls.some(([u]) => u.includes('connect-saved'))).toBe(false);
  });

  it('a stop during a poll drops what it learns, and a start meanwhile polls right after it', async () => {
    let release;
    answers.page = new Promise((resolve) => (release = resolve));
    poller.startMailPoller();
    await vi.advanceTimersByTimeAsync(0);
    poller.stopMailPoller();
    answers.page = unread('a');
    poller.startMailPoller();
    release(unread('x'));
    await vi.advanceTimersByTimeAsync(0);
    answers.page = unread('a', 'b');
    await tick();
    expect(added()).toEqual([['Nb', 'Sb']]);
  });

  it('a failed connect records a failure; a hidden document skips the tick; polls never overlap', async () => {
    answers.connect = { status: 500, body: { error: 'IMAP kapalı' } };
    poller.startMailPoller();
    await vi.advanceTimersByTimeAsync(0);
    const { mailHealth: health } = await import('./mailHealth.js');
    expect(health.get(2)).toMatchObject({ fails: 1, error: 'IMAP kapalı' });
    const count = () => fetch.mock.calls.filter(([u]) => u.includes('saved-accounts')).length;
    Object.defineProperty(document, 'hidden', { value: true, configurable: true });
    await tick();
    expect(count()).toBe(1);
    Object.defineProperty(document, 'hidden', { value: false, configurable: true });
    let release;
    fetch.mockImplementationOnce(() => new Promise((r) => (release = r)));
    document.dispatchEvent(new Event('visibilitychange'));
    document.dispatchEvent(new Event('visibilitychange'));
    await tick();
    expect(count()).toBe(2);
    release(new Response('[]', { status: 200 }));
    await flushPromises();
  });
});
