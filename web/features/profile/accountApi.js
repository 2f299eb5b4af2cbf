import { API_BASE } from '../../core/config.js';
import { apiClient } from '../../core/api.js';

// The platform's account calls. Each answers the API client's result record.

const seg = encodeURIComponent;

export const accountApi = {
  me: () => apiClient.get('/auth/me'),
  update: ({ username, bio, isProfilePublic, allowGroupInvites, allowWorkspaceInvites }) =>
    apiClient.put('/auth/profile', { username, bio, isProfilePublic, allowGroupInvites, allowWorkspaceInvites }),
  publicProfile: (username) => apiClient.get(`/auth/profile/${seg(username)}`),
  activity: (page = 1, pageSize = 30) => apiClient.get(`/auth/activity?page=${seg(page)}&pageSize=${seg(pageSize)}`),
  uploadAvatar(file) {
    const form = new FormData();
    form.append('file', file);
    return apiClient.upload('/auth/avatar', form);
  },
  deleteAvatar: () => apiClient.del('/auth/avatar'),
  avatarUrl,
  changePassword: (currentPassword, newPassword) => apiClient.post('/auth/change-password', { currentPassword, newPassword }),
  changeEmail: (newEmail, password) => apiClient.put('/auth/email', { newEmail, password }),
  deleteAccount: (password, code) => apiClient.post('/auth/delete-account', code ? { password, code } : { password }),
  sessions: () => apiClient.get('/auth/sessions'),
  revokeSession: (id) => apiClient.post(`/auth/sessions/${seg(id)}/revoke`),
  freezeSession: (id) => apiClient.post(`/auth/sessions/${seg(id)}/freeze`),
  unfreezeSession: (id) => apiClient.post(`/auth/sessions/${seg(id)}/unfreeze`),
  deleteSession: (id) => apiClient.del(`/auth/sessions/${seg(id)}`),
  revokeOtherSessions: () => apiClient.post('/auth/sessions/revoke-others'),
  twoFactor: () => apiClient.get('/auth/2fa'),
  twoFactorSetup: () => apiClient.post('/auth/2fa/setup'),
  twoFactorEnable: (code) => apiClient.post('/auth/2fa/enable', { code }),
  twoFactorDisable: (password, code) => apiClient.post('/auth/2fa/disable', { password, code }),
  twoFactorRecoveryCodes: (code) => apiClient.post('/auth/2fa/recovery-codes', { code }),
};

// The monthly usage summary: the current month, or `month` as "YYYY-MM".
export const usageApi = (month) => apiClient.get(month ? `/usage?month=${seg(month)}` : '/usage');

// The address of an avatar image; empty without a file id.
export function avatarUrl(fileId) {
  return fileId ? `${API_BASE}/auth/avatar/${seg(fileId)}` : '';
}
