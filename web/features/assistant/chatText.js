import { trDate } from '../../core/format.js';

// Texts of the assistant screens that do not depend on a component.

const TASK_LABELS = {
  title: 'Görev',
  schedule: 'Zamanlama',
  timezone: 'Saat dilimi',
  localNow: 'Cihaz saati',
  firstRun: 'İlk çalışma',
  preapproved: 'Sormadan yapacağı işlemler',
  notifyEmail: 'E-posta bildirimi',
};

const isEmpty = (v) => v === undefined || v === null || v === '' || (Array.isArray(v) && v.length === 0);
const asText = (v) => (typeof v === 'string' ? v : JSON.stringify(v));

export const isTaskPreview = (preview) => Boolean(preview) && preview.kind === 'assistant_task';

// The rows [label, value] of a preview card; subject and body of a
// non-task preview are shown as their editable copies instead.
export function previewRows(preview) {
  if (!preview) return [];
  const entries = Object.entries(preview);
  if (isTaskPreview(preview)) {
    return entries
      .filter(([k, v]) => k !== 'kind' && k !== 'warning' && !isEmpty(v))
      .map(([k, v]) => [TASK_LABELS[k] || k, Array.isArray(v) ? v.map(asText).join(', ') : asText(v)]);
  }
  return entries.filter(([k]) => k !== 'subject' && k !== 'body').map(([k, v]) => [k, asText(v)]);
}

// One line per field of a pending action's preview.
export const previewLines = (preview) =>
  Object.entries(preview || {}).map(([k, v]) => `${k}: ${asText(v)}`);

const STATUS_WORDS = { ok: 'başarılı', error: 'hata', running: 'çalışıyor' };
export const statusWord = (status) => STATUS_WORDS[status] || 'hiç çalışmadı';

export const listDate = (value) => trDate(value, 'dayMonthTime');
export const messageTime = (at) => trDate(at, 'time');

// A conversation's date: the time when of today, else day and month.
export function conversationDate(value, now = new Date()) {
  const d = value ? new Date(value) : null;
  if (!d || Number.isNaN(d.getTime())) return '—';
  return trDate(d, d.toDateString() === now.toDateString() ? 'time' : 'dayMonth');
}

// An action counts as pending until it is resolved.
export const isPending = (action) => action.status === 'pending' || !action.resolvedAt;

export const SUGGESTIONS = [
  'Dosyalarımı türlerine göre klasörlere düzenle',
  'Son maillerime bak, önemli bir şey var mı?',
  'Yarın 10:00 için "toplantı" notu ve hatırlatıcı oluştur',
  'Senkron cihazlarımı ve son değişiklikleri göster',
  'Panoya "toplantı linki" olarak şu metni ekle: …',
];

export const cut = (text, n) => (text && text.length > n ? `${text.slice(0, n)}…` : text || '');
