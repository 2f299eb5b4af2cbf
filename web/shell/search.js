// Page search of the top bar, and the home screen's greeting.

export function greeting(hour) {
  if (hour < 12) return 'Günaydın';
  if (hour < 18) return 'İyi günler';
  return 'İyi akşamlar';
}

const FOLD = { ı: 'i', ğ: 'g', ü: 'u', ş: 's', ö: 'o', ç: 'c' };

// Lower case by Turkish rules, Turkish letters folded, accents dropped.
export function normalize(text) {
  return String(text)
    .toLocaleLowerCase('tr-TR')
    .replace(/[ığüşöç]/g, (c) => FOLD[c])
    .normalize('NFD')
    .replace(/\p{M}/gu, '');
}

// Screens of the visible navigation that match the query, best first, at most 8.
export function pageHits(query, navigation) {
  const q = normalize(query);
  if (!q) return [];
  const hits = [];
  for (const section of navigation) {
    for (const screen of section.children) {
      const label = normalize(screen.label);
      let score = 0;
      if (label.startsWith(q)) score = 3;
      else if (label.includes(q)) score = 2;
      else if (normalize(section.label).includes(q) || screen.path.toLowerCase().includes(q)) score = 1;
      if (score) hits.push({ score, order: hits.length, section, screen });
    }
  }
  return hits.sort((a, b) => b.score - a.score || a.order - b.order).slice(0, 8);
}

const MEDIA_ICONS = { image: 'pi pi-image', video: 'pi pi-video', audio: 'pi pi-volume-up' };
const fileIcon = (f) =>
  f.type === 'folder' ? 'pi pi-folder' : MEDIA_ICONS[String(f.contentType || '').split('/')[0]] || 'pi pi-file';

// One entry of the "/storage/search" results.
export function fileHit(f) {
  const isFolder = f.type === 'folder';
  return {
    label: f.name,
    sub: f.folderPath || f.parentFolderName || 'Dosyalarım',
    icon: fileIcon(f),
    to: isFolder
      ? `/storage/files?folder=${f.id ?? ''}`
      : `/storage/files?folder=${f.parentFolderId ?? ''}&file=${f.fileId ?? ''}`,
  };
}

// The cached shares whose item name matches, at most 6.
export function shareHits(query, shares) {
  const q = normalize(query.trim());
  return shares
    .filter((s) => normalize(s.itemName || '').includes(q))
    .slice(0, 6)
    .map((s) => ({
      label: s.itemName,
      sub: `${s.ownerUsername} paylaştı`,
      icon: 'pi pi-users',
      to: `/storage/shared?share=${s.id}`,
    }));
}
