import { sizeText, timeAgo, trDate } from '../../core/format.js';
import { platformIcon } from '../../core/platformIcons.js';

// Display helpers of the sync screens.

export { platformIcon, timeAgo };
export const formatDateTime = (value) => trDate(value, 'medium');
export const formatSize = (bytes) => sizeText(bytes, { wholeBytes: true });

// Icon of a content type (tree, history, conflict dialog).
export function contentIcon(type = '') {
  if (type.startsWith('image/')) return 'pi pi-image';
  if (type.startsWith('video/')) return 'pi pi-video';
  if (type.startsWith('audio/')) return 'pi pi-volume-up';
  if (type.includes('pdf')) return 'pi pi-file-pdf';
  if (type.startsWith('text/')) return 'pi pi-file-edit';
  if (/zip|rar|7z/.test(type)) return 'pi pi-box';
  return 'pi pi-file';
}

// Node state → [label, icon] of the tree.
export const NODE_STATES = {
  synced: ['Eşit', 'pi pi-check'],
  cloud: ['Bulutta', 'pi pi-cloud'],
  local: ['Yerelde', 'pi pi-desktop'],
  pending: ['Bekliyor', 'pi pi-clock'],
  conflict: ['Çakışma', 'pi pi-exclamation-triangle'],
  error: ['Hata', 'pi pi-times'],
};

// Engine state → [label, icon] of the status bar; "conflict" stands for an
// idle engine with conflicts still open.
export const ENGINE_STATES = {
  idle: ['Güncel', 'pi pi-check'],
  conflict: ['Çakışma var', 'pi pi-exclamation-triangle'],
  syncing: ['Eşitleniyor', 'pi pi-sync pi-spin'],
  paused: ['Duraklatıldı', 'pi pi-pause'],
  offline: ['Çevrimdışı', 'pi pi-cloud'],
  error: ['Hata', 'pi pi-times'],
};

// Activity op → [verb, icon].
export const ACTIVITY_OPS = {
  add: ['ekledi', 'pi pi-plus'],
  modify: ['değiştirdi', 'pi pi-pencil'],
  delete: ['sildi', 'pi pi-trash'],
  move: ['taşıdı', 'pi pi-arrow-right'],
  restore: ['geri yükledi', 'pi pi-replay'],
  conflict: ['çakışma', 'pi pi-exclamation-triangle'],
};

// The status bar's line: the running transfer, the failure, or the queue.
// The status bar's [label, icon] for the engine state `s` with `conflicts` open.
export const engineLook = (s, conflicts = 0) => ENGINE_STATES[s.state === 'idle' && conflicts ? 'conflict' : s.state] || ENGINE_STATES.idle;

export function statusText(s, now = Date.now(), conflicts = 0) {
  const t = s.transferring;
  if (t) return `${t.name} · %${Math.round((t.progress || 0) * 100)}`;
  const failed = s.state === 'error' || s.state === 'offline';
  let text;
  if (failed) text = s.error || (s.state === 'offline' ? 'Sunucuya ulaşılamıyor' : 'Bilinmeyen hata');
  else if (s.queued) text = `${s.queued} öğe sırada`;
  else text = conflicts ? `${conflicts} çakışma çözülmeyi bekliyor` : 'Her şey güncel';
  if (s.lastSyncAt) text += `${failed ? ' · son başarılı eşitleme ' : ' · son eşitleme '}${timeAgo(s.lastSyncAt, now)}`;
  return text;
}
