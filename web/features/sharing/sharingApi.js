import { API_BASE, apiOrigin, supportEmail } from '../../core/config.js';
import { apiClient } from '../../core/api.js';

// The platform's sharing calls: friend shares, public-link uploads, upload
// boxes, public share pages and abuse reports. Each answers the API client's
// result record and never throws. Every id, code and token put into an
// address is URL-encoded.

const seg = encodeURIComponent;
const defined = (fields) => Object.fromEntries(Object.entries(fields).filter(([, v]) => v != null && v !== '' && v !== 0));

function oneFile(file) {
  const form = new FormData();
  form.append('file', file);
  return form;
}

export const PUBLIC_WEB = apiOrigin;
export const API_BASE_ORIGIN = (() => {
  try {
    return new URL(PUBLIC_WEB).origin;
  } catch {
    return '';
  }
})();
export const TAKEDOWN_TEXT = `Bu içerik bir şikâyet üzerine kaldırıldı. İtiraz için: ${supportEmail}`;

export const isTakedown = (r) => Boolean(r && (r.status === 451 || String(r.error || '').includes('HTTP 451')));

// The user text of a failed sharing call.
export function shareErrorText(r, fallback = '') {
  if (isTakedown(r)) return TAKEDOWN_TEXT;
  if (r && r.status === 429) return 'Çok sık istek; biraz sonra tekrar dene';
  if (r && r.status === 0) return 'Sunucuya ulaşılamadı';
  return (r && r.error) || fallback;
}

// Whether a call succeeded: an answer came, and it does not itself say
// `ok: false`.
export const succeeded = (r) => Boolean(r && r.ok && !(r.data && r.data.ok === false));

// The user text of a failed call whose answer may carry its own `error`.
export const refusalText = (r, fallback) => (r && r.data && r.data.error) || shareErrorText(r, fallback);

// A box is active unless `isActive`, or without it `active`, is exactly false.
export const isBoxActive = (box) => (box && box.isActive !== undefined ? box.isActive !== false : !box || box.active !== false);

export const deleteLinkFor = (id, deleteToken) => `${API_BASE}/files/delete/${seg(id)}?token=${seg(deleteToken ?? '')}`;

export const friendSharesApi = {
  friends: () => apiClient.get('/friends'),
  alreadyShared: (itemType, id) =>
    apiClient.get(`/friend-shares/already-shared?itemType=${seg(itemType)}&${itemType === 'folder' ? 'folderId' : 'fileId'}=${seg(id)}`),
  create: ({ itemType, id, friendIds, canView, canDownload, canAdd, canDelete, syncMode }) =>
    apiClient.post('/friend-shares', {
      itemType,
      ...(itemType === 'folder' ? { folderId: id } : { fileId: id }),
      friendIds,
      canView,
      canDownload,
      canAdd,
      canDelete,
      ...(syncMode === 'ro' || syncMode === 'rw' ? { syncMode } : {}),
    }),
  accessList: (itemType, itemId) => apiClient.get(`/friend-shares/access/${seg(itemType)}/${seg(itemId)}`),
  updatePermissions: (shareId, { canView, canDownload, canAdd, canDelete }) =>
    apiClient.put(`/friend-shares/${seg(shareId)}/permissions`, { canView, canDownload, canAdd, canDelete }),
  revoke: (shareId) => apiClient.del(`/friend-shares/${seg(shareId)}`),
  sharedWithMe: (includeHidden) => apiClient.get(`/friend-shares/shared-with-me?includeHidden=${includeHidden ? 'true' : 'false'}`),
  shareContents: (shareId, subFolderId) =>
    apiClient.get(`/friend-shares/${seg(shareId)}/contents${subFolderId == null ? '' : `?subFolderId=${seg(subFolderId)}`}`),
  shareFolders: (shareId) => apiClient.get(`/friend-shares/${seg(shareId)}/folders`),
  hide: (shareId) => apiClient.post(`/friend-shares/${seg(shareId)}/hide`),
  unhide: (shareId) => apiClient.post(`/friend-shares/${seg(shareId)}/unhide`),
  uploadToShare: (shareId, file, subFolderId) =>
    apiClient.upload(`/friend-shares/${seg(shareId)}/upload${subFolderId == null ? '' : `?subFolderId=${seg(subFolderId)}`}`, oneFile(file)),
  createFolderInShare: (shareId, folderName, parentFolderId) =>
    apiClient.post(`/friend-shares/${seg(shareId)}/folders`, { folderName, parentFolderId: parentFolderId ?? null }),
  deleteFileInShare: (shareId, itemId) => apiClient.del(`/friend-shares/${seg(shareId)}/files/${seg(itemId)}`),
  deleteFolderInShare: (shareId, folderId) => apiClient.del(`/friend-shares/${seg(shareId)}/folders/${seg(folderId)}`),
};

export const fileShareApi = {
  start: (fileName, fileSize) => apiClient.post('/files/upload/start', { fileName, fileSize }),
  upload: (uploadId, file, onProgress) => apiClient.uploadWithProgress(`/files/upload?uploadId=${seg(uploadId)}`, oneFile(file), onProgress),
  progress: (uploadId) => apiClient.get(`/files/upload/progress/${seg(uploadId)}`),
  mine: (before, limit = 50) => apiClient.get(`/files/mine?limit=${seg(limit)}${before ? `&before=${seg(before)}` : ''}`),
  deleteMine: (fileId) => apiClient.del(`/files/mine/${seg(fileId)}`),
};

export const dropboxApi = {
  list: () => apiClient.get('/dropbox'),
  create: ({ name, message, maxFiles, maxSizeMb, expiresAt, password }) =>
    apiClient.post('/dropbox', defined({ name, message, maxFiles, maxSizeMb, expiresAt, password })),
  toggle: (id) => apiClient.post(`/dropbox/${seg(id)}/toggle`, {}),
  remove: (id) => apiClient.del(`/dropbox/${seg(id)}`),
  uploads: (id) => apiClient.get(`/dropbox/${seg(id)}/uploads`),
};

export const publicShareApi = {
  shareInfo: (code) => apiClient.get(`/share/${seg(code)}/info`),
  shareVerify: (code, password) => apiClient.post(`/share/${seg(code)}/verify`, { password }),
  shareDownloadUrl: (code, token) => `${API_BASE.replace(/\/api$/, '')}/share/${seg(code)}/download${token ? `?token=${seg(token)}` : ''}`,
  fileInfo: (id) => apiClient.get(`/files/${seg(id)}/info`),
  fileDownloadUrl: (id) => `${API_BASE}/files/download/${seg(id)}`,
};

export const BUILT_IN_REASONS = [
  { key: 'illegal', label: 'Yasa dışı içerik' },
  { key: 'copyright', label: 'Telif ihlali' },
  { key: 'spam', label: 'Spam / zararlı yazılım' },
  { key: 'privacy', label: 'Kişisel veri / gizlilik' },
  { key: 'other', label: 'Diğer' },
];

// The reasons of a "/abuse/reasons" answer (a list or `reasons`), else the built-in list.
export function abuseReasons(data) {
  const list = Array.isArray(data) ? data : (data && Array.isArray(data.reasons) && data.reasons) || [];
  const reasons = list.map((r) => {
    const key = r.id ?? r.code ?? 'other';
    return { key: String(key), label: r.tr || r.label || r.en || String(key) };
  });
  return reasons.length ? reasons : BUILT_IN_REASONS;
}

export const abuseApi = {
  reasons: () => apiClient.get('/abuse/reasons'),
  report: ({ url, kind, fileRef, reason, details, email }) => apiClient.post('/abuse/report', defined({ url, kind, fileRef, reason, details, email })),
};

// Lists the platform sends bare or under `items`.
export const listOf = (data) => (Array.isArray(data) ? data : (data && Array.isArray(data.items) && data.items) || []);
