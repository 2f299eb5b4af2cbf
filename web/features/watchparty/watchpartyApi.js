import { apiClient } from '../../core/api.js';

// The platform's watch-party calls. Each answers the API client's result
// record. `token` is the membership token of the room, sent as X-WP-Token
// when one is held; status and permission changes go in the query, without body.

const seg = encodeURIComponent;
const member = (token) => (token ? { 'X-WP-Token': token } : undefined);
const room = (id) => `/watchparty/rooms/${seg(id)}`;

export const watchpartyApi = {
  mine: () => apiClient.get('/watchparty/rooms/mine'),
  create: (name, requireApproval) => apiClient.post('/watchparty/rooms', { name, requireApproval }),
  byCode: (code, token) => apiClient.get(`/watchparty/rooms/by-code/${seg(code)}`, member(token)),
  join: (code, guestName, token) =>
    apiClient.post(`/watchparty/rooms/by-code/${seg(code)}/join`, guestName ? { guestName } : {}, member(token)),
  me: (id, token) => apiClient.get(`${room(id)}/me`, member(token)),
  members: (id, token) => apiClient.get(`${room(id)}/members`, member(token)),
  messages: (id, token) => apiClient.get(`${room(id)}/messages`, member(token)),
  setStatus: (id, memberId, status, token) =>
    apiClient.post(`${room(id)}/members/${seg(memberId)}/status?status=${seg(status)}`, undefined, member(token)),
  setControl: (id, memberId, canControl, token) =>
    apiClient.post(`${room(id)}/members/${seg(memberId)}/permission?canControl=${canControl ? 'true' : 'false'}`, undefined, member(token)),
  setFile: (id, fileId, folderId, token) => apiClient.post(`${room(id)}/file`, { fileId, folderId }, member(token)),
  setPlayback: (id, playing, time, rate, token) => apiClient.post(`${room(id)}/playback`, { playing, time, rate }, member(token)),
  chat: (id, message, token) => apiClient.post(`${room(id)}/chat`, { message }, member(token)),
  close: (id, token) => apiClient.del(room(id), member(token)),
};
