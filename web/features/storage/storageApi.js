import { API_BASE } from '../../core/config.js';
import { apiClient } from '../../core/api.js';
import { tokenStore } from '../../core/tokenStore.js';

// The platform's storage calls. Each answers the API client's result record
// ({ok, status, data | error}) and never throws. Folders and public links
// use an item's numeric `id`; file paths use its text `fileId`.

const seg = encodeURIComponent;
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
