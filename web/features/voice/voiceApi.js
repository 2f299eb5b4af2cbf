import { apiClient } from '../../core/api.js';

// The platform's voice chat calls. Each answers the API client's result
// record; the platform wraps its answer in an envelope whose `data` holds it.
export const voiceApi = {
  token: () => apiClient.get('/voicechat/web/token'),
  rooms: () => apiClient.get('/voicechat/web/rooms'),
  createRoom: (name, maxUsers, password) =>
    apiClient.post('/voicechat/web/rooms', { name, maxUsers, password: password || null }),
};
