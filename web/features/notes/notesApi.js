import { apiClient, transport } from '../../core/api.js';
import { API_BASE } from '../../core/config.js';
import { tokenStore } from '../../core/tokenStore.js';

const id = (v) => encodeURIComponent(v);

function form(file) {
  const f = new FormData();
  f.append('file', file, file.name);
  return f;
}

// The leave call must outlive the page's unload: a keep-alive request.
async function leave() {
  try {
    const token = await tokenStore.get();
    const headers = { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) };
    await transport(`${API_BASE}/notes/leave`, { method: 'POST', headers, body: '{}', keepalive: true });
  } catch {
    // the result is not read
  }
}

// The notes area's platform calls, each answering the API client's result record.
export const notesApi = {
  getAll: () => apiClient.get('/notes'),
  getArchived: () => apiClient.get('/notes/archived'),
  getById: (nid) => apiClient.get(`/notes/${id(nid)}`),
  create: (body) => apiClient.post('/notes', body),
  update: (nid, body) => apiClient.put(`/notes/${id(nid)}`, body),
  remove: (nid) => apiClient.del(`/notes/${id(nid)}`),
  togglePin: (nid) => apiClient.post(`/notes/${id(nid)}/pin`, {}),
  toggleArchive: (nid) => apiClient.post(`/notes/${id(nid)}/archive`, {}),
  move: (nid, folderId) => apiClient.post(`/notes/${id(nid)}/move`, { folderId }),
  getFolders: () => apiClient.get('/notes/folders'),
  getFolderNotes: (fid) => apiClient.get(`/notes/folders/${id(fid)}/notes`),
  createFolder: (body) => apiClient.post('/notes/folders', body),
  updateFolder: (fid, body) => apiClient.put(`/notes/folders/${id(fid)}`, body),
  deleteFolder: (fid) => apiClient.del(`/notes/folders/${id(fid)}`),
  addImage: (nid, file) => apiClient.upload(`/notes/${id(nid)}/images`, form(file)),
  deleteImage: (nid, imageId) => apiClient.del(`/notes/${id(nid)}/images/${id(imageId)}`),
  imageBlob: (imageId) => apiClient.getBlob(`/notes/images/${id(imageId)}/view`),
  addReminder: (nid, body) => apiClient.post(`/notes/${id(nid)}/reminders`, body),
  deleteReminder: (rid) => apiClient.del(`/notes/reminders/${id(rid)}`),
  telegramStatus: () => apiClient.get('/notes/telegram/status'),
  verifyTelegram: (code) => apiClient.post('/notes/telegram/verify-code', { code }),
  unlinkTelegram: () => apiClient.post('/notes/telegram/unlink', {}),
  testTelegram: () => apiClient.post('/notes/telegram/test', {}),
  trackVisit: () => apiClient.post('/notes/visit', {}),
  trackLeave: leave,
};
