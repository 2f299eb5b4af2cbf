import { compareTr, relativeTime, trDate } from '../../core/format.js';

// The rules of the device access panel that need no component.

const idsOf = (record) => (Array.isArray(record.connectionIds) ? record.connectionIds : []);

// A device's working copy, as its record says.
export const copyOf = (record) => ({
  enabled: Boolean(record.enabled),
  allowAll: Boolean(record.allowAll),
  ids: [...idsOf(record)],
  writes: record.allowWrites === true,
});

// What a save sends for the copy; a save on this device also names what the
// connections it approves point at (`targets`, as the panel listed them).
export const bodyOf = (copy, targets) => ({
  enabled: copy.enabled,
  allowAllConnections: copy.allowAll,
  connectionIds: [...copy.ids],
  allowWrites: copy.writes,
  ...(targets ? { targets } : {}),
});

// This device's own grant (agent_device_get) as a device record; none is all off.
export const deviceRecordOf = (grant) => ({
  enabled: Boolean(grant && grant.enabled),
  allowAll: Boolean(grant && grant.allowAllConnections),
  connectionIds: grant && Array.isArray(grant.connectionIds) ? grant.connectionIds : [],
  allowWrites: Boolean(grant && grant.allowWrites),
});

// What the platform's record says otherwise than this device's own.
export function differences(platform, device) {
  const out = [];
  if (Boolean(platform.enabled) !== device.enabled) out.push('erişim');
  if (Boolean(platform.allowAll) !== device.allowAll) out.push('tüm bağlantılar');
  const a = [...idsOf(platform)].sort();
  const b = [...device.connectionIds].sort();
  if (a.length !== b.length || a.some((id, i) => id !== b[i])) out.push('seçili bağlantılar');
  if ((platform.allowWrites === true) !== device.allowWrites) out.push('yazma izni');
  return out;
}

// The saved connections whose target a save of `copy` over `record` approves:
// every listed one when it turns on all connections, else the newly ticked.
export function approvedBy(record, copy, connections) {
  if (!copy.enabled) return [];
  if (copy.allowAll && !record.allowAll) return connections;
  const saved = new Set(idsOf(record));
  return connections.filter((c) => copy.ids.includes(c.id) && !saved.has(c.id));
}

// A listed connection as the device records its target: {id, kind, record}.
export const targetOf = (c) => ({ id: c.id, kind: c.type, record: c.record });

// Whether the copy grants more than the record: access on, all connections,
// approved writes, or a connection the record lacks.
export function widens(record, copy) {
  if (copy.enabled && !record.enabled) return true;
  if (copy.allowAll && !record.allowAll) return true;
  if (copy.writes && record.allowWrites !== true) return true;
  const saved = new Set(idsOf(record));
  return copy.ids.some((id) => !saved.has(id));
}

// This device first, then by name.
export const orderDevices = (devices, hereId) =>
  [...devices].sort((a, b) => {
    const ah = a.deviceId === hereId;
    const bh = b.deviceId === hereId;
    if (ah !== bh) return ah ? -1 : 1;
    return compareTr(a.name || '', b.name || '');
  });

export const exactTime = (value) => trDate(value, 'seconds');

const LAST_SEEN = { now: 'şimdi', minutes: '{n} dk önce', hours: '{n} sa önce', older: exactTime, round: Math.round };
export const lastSeenText = (value, now = Date.now()) => relativeTime(value, LAST_SEEN, now);

// The one-line summary of a job's arguments.
export function argsSummary(args) {
  const a = args || {};
  if (a.command) return String(a.command);
  if (a.query) return String(a.query);
  if (a.newPath) return `${a.path ?? ''} → ${a.newPath}`;
  for (const key of ['path', 'key', 'pattern', 'table']) if (a[key]) return String(a[key]);
  return '';
}

const KINDS = {
  ssh_exec: 'Komut',
  sftp_list: 'SFTP liste',
  sftp_read: 'SFTP oku',
  sftp_fetch: 'SFTP al',
  sftp_put: 'SFTP gönder',
  sftp_write: 'SFTP yaz',
  sftp_delete: 'SFTP sil',
  sftp_mkdir: 'SFTP klasör',
  sftp_rename: 'SFTP ad değiştir',
  db_tables: 'DB tablolar',
  db_columns: 'DB sütunlar',
  db_query: 'DB sorgu',
  redis_keys: 'Redis anahtarlar',
  redis_get: 'Redis oku',
  redis_command: 'Redis komut',
};
const STATUSES = { done: 'tamam', error: 'hata', running: 'çalışıyor', pending: 'bekliyor', queued: 'kuyrukta', timeout: 'zaman aşımı' };
export const kindLabel = (kind) => KINDS[kind] || kind;
export const statusLabel = (status) => STATUSES[status] || status;

// A saved connection as a choice: its name, else its host, else "#id".
export const connectionChoice = (c, type) => ({
  id: c.id,
  name: c.name || (c.connectionData && c.connectionData.host) || `#${c.id}`,
  type,
  record: c,
});
