import { apiClient } from '../../core/api.js';
import { API_BASE } from '../../core/config.js';

// The platform's game-manager calls. Each answers the API client's result
// record, the payload under `data`.

const seg = encodeURIComponent;
const p = (id) => `/gamemanager/projects/${seg(id)}`;

function crud(name, plural) {
  const cap = name[0].toUpperCase() + name.slice(1);
  return {
    [plural]: (id) => apiClient.get(`${p(id)}/${plural}`),
    [`create${cap}`]: (id, body) => apiClient.post(`${p(id)}/${plural}`, body),
    [`update${cap}`]: (id, itemId, body) => apiClient.put(`${p(id)}/${plural}/${seg(itemId)}`, body),
    [`delete${cap}`]: (id, itemId) => apiClient.del(`${p(id)}/${plural}/${seg(itemId)}`),
  };
}

export const gameManagerApi = {
  projects: () => apiClient.get('/gamemanager/projects'),
  project: (id) => apiClient.get(p(id)),
  create({ name, description, domain }) {
    const body = { name };
    if (description) body.description = description;
    if (domain) body.domain = domain;
    return apiClient.post('/gamemanager/projects', body);
  },
  update: (id, body) => apiClient.put(p(id), body),
  remove: (id) => apiClient.del(p(id)),
  regenerateKey: (id) => apiClient.post(`${p(id)}/regenerate-key`),
  setLanguages: (id, languages) => apiClient.put(`${p(id)}/languages`, { languages }),
  setPlatforms: (id, platforms) => apiClient.put(`${p(id)}/platforms`, { platforms }),
  members: (id) => apiClient.get(`${p(id)}/members`),
  availableFriends: (id, search) => apiClient.get(`${p(id)}/available-friends${search ? `?search=${seg(search)}` : ''}`),
  addMember: (id, body) => apiClient.post(`${p(id)}/members`, body),
  updateMember: (id, memberId, body) => apiClient.put(`${p(id)}/members/${seg(memberId)}`, body),
  removeMember: (id, memberId) => apiClient.del(`${p(id)}/members/${seg(memberId)}`),
  ...crud('version', 'versions'),
  ...crud('error', 'errors'),
  ...crud('warning', 'warnings'),
  maintenance: (id) => apiClient.get(`${p(id)}/maintenance`),
  setMaintenance: (id, record) => apiClient.put(`${p(id)}/maintenance`, record),
  // Form encoding escapes quotes too, so the address is safe inside the
  // single-quoted curl sample.
  publicUrl: (endpoint, params) => `${API_BASE}/gamemanager/${endpoint}?${new URLSearchParams(params)}`,
};
