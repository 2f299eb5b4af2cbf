import { sizeText, toDate, trDate } from '../../core/format.js';

// Texts of the chat: what a message says in one line, row and bubble times,
// day separators and attachment sizes.

// One line for a message: the text, or what kind of attachment it carries.
export function messageSummary(message) {
  if (!message) return '';
  if (message.messageType === 'image') return '📷 Fotoğraf';
  if (message.messageType === 'file') return `📎 ${message.fileName || 'Dosya'}`;
  return message.content || '';
}

// The preview of a conversation's last message ("Sen: " before own ones).
export function previewText(message) {
  if (!message) return '';
  return `${message.isMine ? 'Sen: ' : ''}${messageSummary(message)}`;
}

const dayKey = (d) => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
const sameDay = (a, b) => dayKey(a) === dayKey(b);

// Hour and minute for today, else day and month; nothing without a time.
export function chatTime(value, now = new Date()) {
  const d = toDate(value);
  if (!d) return '';
  return trDate(d, sameDay(d, new Date(now)) ? 'time' : 'dayMonth');
}

// "Bugün", "Dün", else the date with the month's name.
export function dayLabel(value, now = new Date()) {
  const d = toDate(value);
  if (!d) return '';
  const today = new Date(now);
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(d, today)) return 'Bugün';
  if (sameDay(d, yesterday)) return 'Dün';
  return trDate(d, 'longDate');
}

// The separator before message i of a conversation, or '' when it shares
// the day of the message before it.
export function separatorBefore(messages, i, now = new Date()) {
  const d = toDate(messages[i] && messages[i].createdAt);
  const prev = i > 0 ? toDate(messages[i - 1].createdAt) : null;
  if (!d || (prev && sameDay(prev, d))) return '';
  return dayLabel(d, now);
}

// An attachment's size; nothing for a missing or zero size.
export const bubbleSize = (bytes) => sizeText(bytes, { zero: '' });
