import { sizeText } from '../../core/format.js';

// Figures of the monthly usage panel.

const MB = 1048576;
const monthName = new Intl.DateTimeFormat('tr-TR', { month: 'long', year: 'numeric', timeZone: 'UTC' });

export const usageSize = (bytes) => sizeText(bytes, { wholeBytes: true, wholeFrom: 10, missing: '—' });

// The platform's own text of a figure when it gives one, else ours.
export const figure = (text, bytes) => text || usageSize(bytes);

// This month and the five before it: [{value: "YYYY-MM", label: "Mart 2025"}].
export function months(now = new Date()) {
  const out = [];
  for (let i = 0; i < 6; i++) {
    const d = new Date(Date.UTC(now.getFullYear(), now.getMonth() - i, 1));
    const value = `${d.getUTCFullYear()}-${String(d.getUTCMonth() + 1).padStart(2, '0')}`;
    const label = monthName.format(d);
    out.push({ value, label: label[0].toLocaleUpperCase('tr-TR') + label.slice(1) });
  }
  return out;
}

// The share of the quota in use (0..100), or null for no quota.
export function quotaShare(storage = {}) {
  if (typeof storage.percent === 'number') return Math.min(100, Math.max(0, storage.percent));
  if (!(storage.quotaMb > 0)) return null;
  return Math.min(100, ((storage.bytes || 0) / (storage.quotaMb * MB)) * 100);
}

export const quotaClass = (share) => (share > 95 ? 'danger' : share > 80 ? 'warning' : '');

export function quotaLine(storage = {}) {
  const share = quotaShare(storage);
  let line = share === null ? 'Kota: sınırsız' : `Kotanın %${Math.round(share)}'i`;
  if (share !== null && storage.quotaMb > 0) line += ` (${usageSize(storage.quotaMb * MB)})`;
  if (storage.trashFiles) line += ` · çöpte ${storage.trashFiles} dosya, ${usageSize(storage.trashBytes)}`;
  return line;
}

// The block deduplication gain, or '' without one.
export function gainText(sync = {}) {
  const logical = sync.logicalBytes || 0;
  const stored = sync.storedBytes || 0;
  if (!logical || logical <= stored) return '';
  return `Blok tekilleştirme kazancı: ${usageSize(logical - stored)} (%${Math.round(((logical - stored) / logical) * 100)})`;
}
