import { trDate } from '../../core/format.js';
import { sameEmail } from './mailApi.js';

// Pure parts of writing mail: escaping, the quote of a replied or forwarded
// message, the sender choices.

export const escapeHtml = (s) =>
  String(s ?? '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

function dateText(value) {
  const text = trDate(value, 'dateTime', '');
  return text === 'Invalid Date' ? String(value ?? '') : text;
}

function fromText(from) {
  if (!from) return '';
  return `${from.name || ''} ${from.email ? `<${from.email}>` : ''}`.trim();
}

// The quoted message below a reply or forward, as HTML.
export function quoteBlock(detail, heading) {
  const header =
    `---------- ${heading} ----------<br>` +
    `Kimden: ${escapeHtml(fromText(detail.from))}<br>Konu: ${escapeHtml(detail.subject)}<br>Tarih: ${escapeHtml(dateText(detail.date))}`;
  let body = '';
  if (detail.htmlBody) body = detail.htmlBody;
  else if (detail.textBody) body = `<pre style="white-space:pre-wrap;font-family:inherit;margin:0">${escapeHtml(detail.textBody)}</pre>`;
  return (
    '<br><div style="border-left:2px solid #ccc;padding-left:12px;margin-top:8px">' +
    `<div style="font-size:12px;color:#666;margin-bottom:10px">${header}</div>${body}</div>`
  );
}

// The body sent with a quote: the typed text escaped, its line breaks kept.
export const quotedBody = (typed, quote) => `<div>${escapeHtml(typed).replace(/\r?\n/g, '<br>')}</div>${quote}`;

export function replyForm(detail) {
  return { to: (detail.from && detail.from.email) || '', cc: '', subject: `Re: ${detail.subject || ''}`, body: '', isHtml: false, quoted: quoteBlock(detail, 'Önceki mesaj') };
}

export function forwardForm(detail) {
  return { to: '', cc: '', subject: `Fwd: ${detail.subject || ''}`, body: '', isHtml: false, quoted: quoteBlock(detail, 'İletilen mesaj') };
}

export const emptyForm = () => ({ to: '', cc: '', subject: '', body: '', isHtml: false, quoted: '' });

export function composeTitle(subject) {
  if (String(subject).startsWith('Fwd:')) return 'Yönlendir';
  if (String(subject).startsWith('Re:')) return 'Yanıtla';
  return 'Yeni Mesaj';
}

// Sender choices: the open sessions, then saved accounts not yet listed;
// managed ones first, marked " (Mirola)".
export function senderChoices({ sessions, accounts, mailboxAddress, managedEmail }) {
  const isManaged = (email) => sameEmail(email, mailboxAddress) || sameEmail(email, managedEmail);
  const list = sessions.map((s) => ({ key: `sid:${s.id}`, email: s.email || '', name: s.email || String(s.id), managed: isManaged(s.email) }));
  for (const a of accounts) {
    if (list.some((c) => sameEmail(c.email, a.email))) continue;
    list.push({ key: `acc:${a.id}`, email: a.email, name: a.email, managed: Boolean(a.isManaged) || isManaged(a.email) });
  }
  const ordered = [...list.filter((c) => c.managed), ...list.filter((c) => !c.managed)];
  return ordered.map((c) => ({ ...c, label: c.managed ? `${c.name} (Mirola)` : c.name }));
}

export function defaultSender(choices, { reply, currentSessionId }) {
  const current = choices.find((c) => c.key === `sid:${currentSessionId}`);
  if (reply && current) return current.key;
  const managed = choices.find((c) => c.managed);
  return (managed || current || choices[0] || { key: null }).key;
}
