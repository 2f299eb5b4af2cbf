import { compareTr, sizeText, toDate, trDate } from '../../core/format.js';

// Folders, list rows and the message frame of the mail screen.

export const ROLES = [
  ['isInbox', 'Gelen Kutusu'],
  ['isSent', 'Gönderilenler'],
  ['isDrafts', 'Taslaklar'],
  ['isSpam', 'İstenmeyen'],
  ['isTrash', 'Çöp Kutusu'],
];
const COUNT_TOTAL = new Set(['isDrafts', 'isSpam', 'isTrash']);
export const PAGE_SIZE = 50;

export const roleOf = (folder) => (ROLES.find(([flag]) => folder && folder[flag]) || [null])[0];
export function folderLabel(folder) {
  const role = ROLES.find(([flag]) => folder && folder[flag]);
  return role ? role[1] : (folder && folder.name) || '';
}

// The role folders in role order (the first of each role), then the others
// by name, shown under "Diğer".
export function orderFolders(folders) {
  const roles = [];
  const used = new Set();
  for (const [flag] of ROLES) {
    const f = folders.find((x) => x[flag] && !used.has(x));
    if (f) {
      roles.push(f);
      used.add(f);
    }
  }
  const other = folders.filter((f) => !roleOf(f)).sort((a, b) => compareTr(a.name, b.name));
  return { roles, other };
}

export function folderBadge(folder) {
  if (folder.unreadCount) return folder.unreadCount;
  return COUNT_TOTAL.has(roleOf(folder)) && folder.totalCount ? folder.totalCount : 0;
}

export const inboxOf = (folders) => folders.find((f) => f.isInbox) || null;
export const mailSize = (bytes) => sizeText(bytes, { wholeBytes: true, wholeFrom: 10 });
export const pageCount = (total) => Math.max(1, Math.ceil((Number(total) || 0) / PAGE_SIZE));

export function rowDate(value, now = Date.now()) {
  const d = toDate(value);
  if (!d) return '';
  const age = now - d.getTime();
  if (age < 86400000) return trDate(d, 'time');
  if (age < 604800000) return trDate(d, 'weekday');
  return trDate(d, 'dayMonthName');
}

// Whether a failed call's error means the mail session is gone.
export const isExpired = (error) => String(error || '').includes('Oturum') || String(error || '').includes('session');

// The message a deep link names: by Message-ID, then uniqueId or id, then subject.
export function findLinked(messages, msg, subject) {
  if (msg) {
    const byHeader = messages.find((m) => m.messageId === msg);
    if (byHeader) return byHeader;
    const byId = messages.find((m) => String(m.uniqueId) === msg || String(m.id) === msg);
    if (byId) return byId;
  }
  return (subject && messages.find((m) => m.subject === subject)) || null;
}

const FRAME_STYLE =
  'html,body{margin:0}body{padding:18px;font:14px/1.55 -apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;' +
  'color:#E6E8EC;background:#161922;overflow-wrap:anywhere;word-break:break-word}img,table{max-width:100%}a{color:#2DD4BF}' +
  'pre{white-space:pre-wrap}blockquote{border-left:3px solid #2A2F3C;color:#9AA1AD;margin-left:0;padding-left:12px}' +
  '::selection{color:#2DD4BF;background:#0F1115}';

// Nothing in a mail loads from anywhere: no tracking pictures, no requests.
export const FRAME_POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:";

// The document of a mail's HTML body for a frame that grants nothing.
export const frameDocument = (html) =>
  `<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}"><base target="_blank"><style>${FRAME_STYLE}</style></head><body>${html}</body></html>`;
