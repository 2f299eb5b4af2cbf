import { sortItems } from './listing.js';

// Owners of the shares shown, by user name in Turkish order.
export function ownersOf(shares) {
  const groups = new Map();
  for (const s of shares) {
    if (!groups.has(s.ownerId)) groups.set(s.ownerId, { ownerId: s.ownerId, ownerUsername: s.ownerUsername, ownerBadge: s.ownerBadge, shares: [] });
    groups.get(s.ownerId).shares.push(s);
  }
  const collator = new Intl.Collator('tr');
  return [...groups.values()].sort((a, b) => collator.compare(a.ownerUsername ?? '', b.ownerUsername ?? ''));
}

export const sortShares = (shares) => sortItems(shares, (s) => s.itemName);

// The hidden shares: in the full list and not in the visible one. Without
// the visible list nothing counts as hidden.
export function hiddenIds(all, visible) {
  if (!visible) return new Set();
  const shown = new Set(visible.map((s) => s.id));
  return new Set(all.filter((s) => !shown.has(s.id)).map((s) => s.id));
}

const open = (isFolder) => (isFolder ? { key: 'open', label: 'Aç', icon: 'pi pi-folder-open' } : { key: 'preview', label: 'Önizle', icon: 'pi pi-eye' });
const download = { key: 'download', label: 'İndir', icon: 'pi pi-download' };

// The menu of what was right-clicked: an owner, a share, an item inside the
// open share, or the empty area.
export function sharedMenu(kind, target, { share, hidden, mode } = {}) {
  if (kind === 'owner') return [{ key: 'owner', label: 'Aç', icon: 'pi pi-user' }];
  if (kind === 'share') {
    const isFolder = target.itemType === 'folder';
    const list = [open(isFolder)];
    if (!isFolder && target.canDownload && target.fileId != null) list.push(download);
    list.push(hidden ? { key: 'unhide', label: 'Geri Getir', icon: 'pi pi-eye' } : { key: 'hide', label: 'Gizle', icon: 'pi pi-eye-slash' });
    return list;
  }
  if (kind === 'item') {
    const isFolder = target.type === 'folder';
    const list = [open(isFolder)];
    if (!isFolder && target.fileId != null && share && share.canDownload) list.push(download);
    if (share && share.canDelete) list.push({ key: 'delete', label: 'Sil', icon: 'pi pi-trash', danger: true });
    return list;
  }
  if (mode === 'browse' && share && share.canAdd)
    return [
      { key: 'newfolder', label: 'Yeni Klasör', icon: 'pi pi-folder-plus' },
      { key: 'upload', label: 'Dosya Yükle', icon: 'pi pi-upload' },
    ];
  return [];
}

// The text after uploading into a share: every file, one or several failing.
export function uploadResultText(failed) {
  if (!failed.length) return 'Yüklendi';
  if (failed.length === 1) return `${failed[0]} yüklenemedi`;
  return `${failed.length} dosya yüklenemedi`;
}

// Whether a `share` query value can name a share (its id).
export const isShareQuery = (value) => typeof value === 'string' && /^\d+$/.test(value);

// The share a `share` query value names, or null.
export function shareOfQuery(shares, value) {
  if (!isShareQuery(value)) return null;
  return shares.find((s) => String(s.id) === value) || null;
}
