import { apiClient } from '../../core/api.js';
import { API_BASE } from '../../core/config.js';

// The platform's calls for community apps. Each answers the API client's
// result record; ids stand in paths URL-encoded.

const seg = encodeURIComponent;

function fileForm(file, fields = {}) {
  const form = new FormData();
  form.append('file', file);
  for (const [k, v] of Object.entries(fields)) if (v) form.append(k, v);
  return form;
}

const appBody = (f) => ({
  name: f.name,
  shortDescription: f.shortDescription,
  description: f.description,
  categoryId: f.categoryId,
  repoUrl: f.repoUrl,
  websiteUrl: f.websiteUrl,
});

export const communityAppsApi = {
  list({ categoryId, search, sort, page = 1, pageSize = 20 } = {}) {
    const q = new URLSearchParams();
    if (categoryId) q.set('categoryId', String(categoryId));
    if (search) q.set('search', search);
    if (sort) q.set('sort', sort);
    q.set('page', String(page));
    q.set('pageSize', String(pageSize));
    return apiClient.get(`/community-apps?${q}`);
  },
  get: (id) => apiClient.get(`/community-apps/${seg(id)}`),
  categories: () => apiClient.get('/community-apps/categories'),
  versions: (id) => apiClient.get(`/community-apps/${seg(id)}/versions`),
  comments: (id) => apiClient.get(`/community-apps/${seg(id)}/comments?page=1`),
  createApp: (form) => apiClient.post('/community-apps', appBody(form)),
  updateApp: (id, form) => apiClient.put(`/community-apps/${seg(id)}`, appBody(form)),
  deleteApp: (id) => apiClient.del(`/community-apps/${seg(id)}`),
  myApps: () => apiClient.get('/community-apps/my-apps'),
  uploadIcon: (id, file) => apiClient.upload(`/community-apps/${seg(id)}/icon`, fileForm(file)),
  uploadCover: (id, file) => apiClient.upload(`/community-apps/${seg(id)}/cover`, fileForm(file)),
  createVersion: (id, version, changelog) => apiClient.post(`/community-apps/${seg(id)}/versions`, { version, changelog }),
  deleteVersion: (id, versionId) => apiClient.del(`/community-apps/${seg(id)}/versions/${seg(versionId)}`),
  uploadFile: (versionId, file, { fileType, platform } = {}) =>
    apiClient.upload(`/community-apps/versions/${seg(versionId)}/files`, fileForm(file, { fileType, platform })),
  deleteFile: (fileId) => apiClient.del(`/community-apps/files/${seg(fileId)}`),
  uploadMedia: (id, file, mediaType) => apiClient.upload(`/community-apps/${seg(id)}/media`, fileForm(file, { mediaType })),
  addComment(id, comment, rating) {
    const body = { comment };
    if (rating > 0) body.rating = rating;
    return apiClient.post(`/community-apps/${seg(id)}/comments`, body);
  },
  toggleCommentLike: (commentId) => apiClient.post(`/community-apps/comments/${seg(commentId)}/like`),
  filePath: (fileId) => `/community-apps/files/${seg(fileId)}/download`,
  iconUrl: (id) => `${API_BASE}/community-apps/${seg(id)}/icon`,
  coverUrl: (id) => `${API_BASE}/community-apps/${seg(id)}/cover`,
  mediaUrl: (mediaId) => `${API_BASE}/community-apps/media/${seg(mediaId)}/serve`,
};

// The comments of an answer given as a plain list or under `comments`.
export const commentList = (data) => (Array.isArray(data) ? data : Array.isArray(data && data.comments) ? data.comments : []);
