import { apiClient } from '../../core/api.js';
import { clipNative } from './clipboardNative.js';

// The clipboard pool: the platform's "/sync/clipboard" API (result records,
// never thrown) and the native clipboard commands (their value or error text).

export const MAX_MB = 50;
export const PAGE = 50;

// The size limit as sent: the nearest whole number within 1..50.
export const clampMb = (n) => Math.min(MAX_MB, Math.max(1, Math.round(Number(n) || 0)));

export const clipboardApi = {
  summary: () => apiClient.get('/sync/clipboard/summary'),
  list(deviceId, before, limit = PAGE) {
    const q = new URLSearchParams();
    if (deviceId !== undefined && deviceId !== null) q.set('deviceId', deviceId);
    if (before !== undefined && before !== null) q.set('before', before);
    q.set('limit', limit);
    return apiClient.get(`/sync/clipboard?${q}`);
  },
  remove: (id) => apiClient.del(`/sync/clipboard/${id}`),
  clear: (deviceId) => apiClient.del(deviceId ? `/sync/clipboard?deviceId=${deviceId}` : '/sync/clipboard'),
  downloadPath: (id) => `/sync/clipboard/${id}/download`,
  thumbnail: (id) => apiClient.getBlob(`/sync/clipboard/${id}/download?inline=true`),
  settings: () => clipNative.settings(),
  setSettings: (s) => clipNative.setSettings({ ...s, maxMb: clampMb(s.maxMb) }),
  start: () => clipNative.start(),
  sendNow: () => clipNative.sendNow(),
  copy: (item) => clipNative.copy(item),
  received: (item) => clipNative.received(item),
};
