// How a file of this content type is previewed: image, video, audio, pdf,
// html, text or none.
export function previewKind(contentType) {
  const t = String(contentType || '').toLowerCase();
  if (t.startsWith('image/')) return 'image';
  if (t.startsWith('video/')) return 'video';
  if (t.startsWith('audio/')) return 'audio';
  if (t === 'application/pdf') return 'pdf';
  if (t === 'text/html') return 'html';
  if (t.startsWith('text/') || t.includes('json') || t.includes('xml') || t.includes('javascript')) return 'text';
  return 'none';
}

// Counts the folders, files and bytes below a folder, depth first, one
// listing at a time; a failed listing counts as an empty folder.
export async function countFolder(listItems, folderId) {
  const r = await listItems(folderId);
  const total = { folders: 0, files: 0, bytes: 0 };
  for (const item of (r.ok && r.data && r.data.items) || []) {
    if (item.type === 'folder') {
      const sub = await countFolder(listItems, item.id);
      total.folders += 1 + sub.folders;
      total.files += sub.files;
      total.bytes += sub.bytes;
    } else {
      total.files += 1;
      total.bytes += Number(item.size ?? item.fileSize ?? 0) || 0;
    }
  }
  return total;
}

// Why a typed download limit cannot go out (a whole number of at least 1,
// or empty or zero for none), or null.
export function limitError(limit) {
  if (limit === null || limit === undefined || limit === '' || Number(limit) === 0) return null;
  return Number.isInteger(Number(limit)) && Number(limit) >= 1 ? null : 'İndirme sınırı en az 1 olan bir tam sayı olmalı';
}

// The body of a public-link call: a blank password, no expiry and an empty
// or zero limit are left out; the expiry goes as an ISO UTC time.
export function shareBody({ password, expiry, limit }) {
  const body = {};
  if (password) body.password = password;
  if (expiry) body.expiresAt = new Date(expiry).toISOString();
  if (limit !== null && limit !== undefined && limit !== '' && Number(limit) !== 0) body.maxDownloads = Number(limit);
  return body;
}
