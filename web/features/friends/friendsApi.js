import { apiClient } from '../../core/api.js';

// The platform's friend and chat calls. Each answers the API client's result
// record; ids stand in paths URL-encoded.

const seg = encodeURIComponent;

export const friendsApi = {
  list: () => apiClient.get('/friends'),
  incoming: () => apiClient.get('/friends/requests/incoming'),
  outgoing: () => apiClient.get('/friends/requests/outgoing'),
  search: (text) => apiClient.get(`/friends/search?q=${seg(String(text).trim())}`),
  sendRequest: (userId) => apiClient.post('/friends/requests', { userId }),
  accept: (requestId) => apiClient.post(`/friends/requests/${seg(requestId)}/accept`),
  reject: (requestId) => apiClient.post(`/friends/requests/${seg(requestId)}/reject`),
  cancel: (requestId) => apiClient.del(`/friends/requests/${seg(requestId)}`),
  remove: (friendId) => apiClient.del(`/friends/${seg(friendId)}`),
  status: (userId) => apiClient.get(`/friends/status/${seg(userId)}`),
};

export const chatApi = {
  conversations: () => apiClient.get('/chat/conversations'),
  messages: (friendId, beforeId) =>
    apiClient.get(`/chat/messages/${seg(friendId)}?limit=50${beforeId !== undefined ? `&beforeId=${seg(beforeId)}` : ''}`),
  send: (receiverId, content) => apiClient.post('/chat/messages', { receiverId, content }),
  sendFile(receiverId, file) {
    const form = new FormData();
    form.append('receiverId', String(receiverId));
    form.append('file', file);
    return apiClient.upload('/chat/messages/file', form);
  },
  markRead: (friendId) => apiClient.post(`/chat/read/${seg(friendId)}`),
  delete: (messageId) => apiClient.del(`/chat/messages/${seg(messageId)}`),
  typing: (friendId) => apiClient.post(`/chat/typing/${seg(friendId)}`),
  fileBlob: (fileId) => apiClient.getBlob(`/chat/file/${seg(fileId)}`),
};
