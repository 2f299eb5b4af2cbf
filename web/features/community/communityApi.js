import { apiClient } from '../../core/api.js';

// The platform's calls for shared scripts. Each answers the API client's
// result record; ids stand in paths URL-encoded.

const seg = encodeURIComponent;

function scriptForm({ title, description, category, file }) {
  const form = new FormData();
  form.append('title', title);
  form.append('description', description);
  form.append('category', category);
  if (file) form.append('file', file);
  return form;
}

export const communityApi = {
  categories: () => apiClient.get('/community/categories'),
  scripts({ page = 1, category = 'all', search = '' } = {}) {
    const q = new URLSearchParams({ page: String(page), pageSize: '20' });
    if (category && category !== 'all') q.set('category', category);
    if (search) q.set('search', search);
    return apiClient.get(`/community?${q}`);
  },
  detail: (id) => apiClient.get(`/community/${seg(id)}`),
  addComment: (id, comment) => apiClient.post(`/community/${seg(id)}/comments`, { comment }),
  likeComment: (commentId) => apiClient.post(`/community/comments/${seg(commentId)}/like`),
  upload: (fields) => apiClient.upload('/community', scriptForm(fields)),
  update: (id, fields) => apiClient.uploadPut(`/community/${seg(id)}`, scriptForm(fields)),
  remove: (id) => apiClient.del(`/community/${seg(id)}`),
  mine: () => apiClient.get('/community/mine'),
  blob: (id) => apiClient.getBlob(`/community/${seg(id)}/download`),
  downloadPath: (id) => `/community/${seg(id)}/download`,
};
