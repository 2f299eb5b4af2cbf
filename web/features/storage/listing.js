import { compareTrBase, sizeText } from '../../core/format.js';

export const UNLIMITED_BYTES = 2 ** 50;

// The narrowest a tile of the file manager's grid gets (storage.css says the same).
export const TILE_MIN_WIDTH = 180;

// Size text of the storage screens: empty for zero or none, one decimal at most.
export const storageSize = (bytes) => sizeText(bytes, { trimZeros: true, zero: '' });

export const quotaText = (q) =>
  `${storageSize(q.usedBytes)} / ${Number(q.totalBytes) >= UNLIMITED_BYTES ? 'Sınırsız' : storageSize(q.totalBytes)}`;

export const quotaFill = (q) => Math.max(0, Math.min(100, Number(q.usedPercentage) || 0));

// Folders first, then files, each by name in Turkish order ignoring case and
// accents; one collator serves the whole list.
export function sortItems(items, nameOf = (i) => i.name) {
  const collator = new Intl.Collator('tr', { sensitivity: 'base' });
  const byName = (a, b) => collator.compare(nameOf(a) ?? '', nameOf(b) ?? '');
  const isFolder = (i) => (i.type ?? i.itemType) === 'folder';
  return [...items.filter(isFolder).sort(byName), ...items.filter((i) => !isFolder(i)).sort(byName)];
}

// The sub-folders of `parentId` (null: the top level) by name.
export const childFolders = (folders, parentId) =>
  folders.filter((f) => (f.parentId ?? null) === parentId).sort((a, b) => compareTrBase(a.name, b.name));

// The folder a `folder` query value names: a non-empty number, else the root.
export function folderFromQuery(value) {
  if (typeof value !== 'string' || value.trim() === '') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

// Folder and file menus end with the same actions, in the same order.
const PROPS = { key: 'props', label: 'Özellikler', icon: 'pi pi-info-circle' };
const ITEM_ACTIONS = [
  { key: 'friendshare', label: 'Arkadaşla Paylaş', icon: 'pi pi-users' },
  { key: 'access', label: 'Erişimi Yönet', icon: 'pi pi-lock' },
  { key: 'rename', label: 'Yeniden Adlandır', icon: 'pi pi-pencil' },
  PROPS,
  { key: 'delete', label: 'Sil', icon: 'pi pi-trash', danger: true },
];

export const MENUS = {
  folder: [
    { key: 'open', label: 'Aç', icon: 'pi pi-folder-open' },
    { key: 'downloadfolder', label: 'Klasörü İndir', icon: 'pi pi-download' },
    ...ITEM_ACTIONS,
  ],
  file: [
    { key: 'preview', label: 'Önizle', icon: 'pi pi-eye' },
    { key: 'download', label: 'İndir', icon: 'pi pi-download' },
    { key: 'share', label: 'Link Paylaş', icon: 'pi pi-link' },
    ...ITEM_ACTIONS,
  ],
  empty: [
    PROPS,
    { key: 'newfolder', label: 'Yeni Klasör', icon: 'pi pi-folder-plus' },
    { key: 'upload', label: 'Dosya Yükle', icon: 'pi pi-upload' },
  ],
};

export const menuFor = (item) => (!item ? MENUS.empty : item.type === 'folder' ? MENUS.folder : MENUS.file);
