import { API_BASE } from '../../core/config.js';
import { apiClient } from '../../core/api.js';
import { tokenStore } from '../../core/tokenStore.js';

// The platform's storage calls. Each answers the API client's result record
// ({ok, status, data | error}) and never throws. Folders and public links
// use an item's numeric `id`; file paths use its text `fileId`.

const seg = encodeURIComponent;

// Video and audio previews of at most this many bytes play from bytes fetched
// with the token in a header; a larger file streams from the preview address,
// which carries the token in its query (the platform takes it only there).
export const MEDIA_BLOB_LIMIT = 64 * 1024 * 1024;
const inFolder = (path, folderId) => (folderId == null ? path : `${path}?folderId=${seg(folderId)}`);
const defined = (fields) => Object.fromEntries(Object.entries(fields).filter(([, v]) => v != null));

function fileForm(file) {
  const form = new FormData();
  form.append('file', file);
  return form;
}

export const storageApi = {
  items: (folderId) => apiClient.get(inFolder('/storage/items', folderId)),
  allFolders: () => apiClient.get('/storage/folders/all'),
  search: (q, limit = 20) => apiClient.get(`/storage/search?q=${seg(q)}&limit=${seg(limit)}`),
  createFolder: (name, parentId) => apiClient.post('/storage/folders', defined({ name, parentId })),
  renameFolder: (id, newName) => apiClient.put(`/storage/folders/${seg(id)}/rename`, { newName }),
  deleteFolder: (id) => apiClient.del(`/storage/folders/${seg(id)}`),
  renameFile: (fileId, newName) => apiClient.put(`/storage/files/${seg(fileId)}/rename`, { newName }),
  deleteFile: (fileId) => apiClient.del(`/storage/files/${seg(fileId)}`),
  upload(file, folderId, onProgress) {
    const path = inFolder('/storage/upload', folderId);
    return onProgress ? apiClient.uploadWithProgress(path, fileForm(file), onProgress) : apiClient.upload(path, fileForm(file));
  },
  quota: () => apiClient.get('/storage/quota'),
  downloadBlob: (fileId) => apiClient.getBlob(`/storage/download/${seg(fileId)}`),
  async viewText(fileId) {
    const r = await apiClient.getBlob(`/storage/view/${seg(fileId)}`);
    return r.ok ? { ...r, text: await r.blob.text() } : r;
  },
  // The bytes of a file for a video or audio preview, fetched with the token
  // in a header: {ok, blob}, or {ok, tooBig} once the file proves larger than
  // `limit` (by its length, or while it arrives; nothing is kept).
  async mediaBlob(fileId, limit = MEDIA_BLOB_LIMIT) {
    const stop = new AbortController();
    let tooBig = false;
    const over = (n) => {
      if (n <= limit) return false;
      tooBig = true;
      stop.abort();
      return true;
    };
    const r = await apiClient.download(`/storage/download/${seg(fileId)}`, {
      signal: stop.signal,
      onHead: ({ total }) => !over(total),
      onProgress: over,
    });
    if (tooBig) return { ok: true, tooBig };
    if (!r.ok) return { ok: false, status: r.status, error: r.error || `HTTP ${r.status}` };
    return { ok: true, blob: new Blob([r.bytes]) };
  },
  async previewSrc(fileId) {
    const token = await tokenStore.get().catch(() => null);
    return `${API_BASE}/storage/preview/${seg(fileId)}?token=${token ? seg(token) : ''}`;
  },
  createShare: (id, { password, expiresAt, maxDownloads } = {}) =>
    apiClient.post(`/storage/files/${seg(id)}/share`, defined({ password, expiresAt, maxDownloads })),
  trashItems: () => apiClient.get('/storage/trash'),
  restore: (type, id) => apiClient.post('/storage/trash/restore', { type, id }),
  purge: (type, id) => apiClient.del(`/storage/trash/${seg(type)}/${seg(id)}`),
};

// The public link of a createShare answer, wherever the platform put it.
export function shareUrlOf(data) {
  const share = (data && data.share) || {};
  return share.url || share.shareUrl || (data && (data.url || data.shareUrl)) || '';
}
