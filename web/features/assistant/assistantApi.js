import { apiClient, patchJson } from '../../core/api.js';
import { agentDevicePut } from './assistantNative.js';

const id = (v) => encodeURIComponent(v);

// The assistant's platform calls. Each answers the API client's result
// record, except rename (a success flag).
export const assistantApi = {
  agent: (body, signal) => apiClient.postAbortable('/ai/agent', body, signal),
  upload(file) {
    const form = new FormData();
    form.append('file', file, file.name);
    return apiClient.upload('/files/upload', form);
  },
  conversations: () => apiClient.get('/ai/conversations'),
  conversation: (cid) => apiClient.get(`/ai/conversations/${id(cid)}`),
  rename: async (cid, title) => (await patchJson(`/ai/conversations/${id(cid)}`, { title })).ok,
  remove: (cid) => apiClient.del(`/ai/conversations/${id(cid)}`),
  tasks: () => apiClient.get('/ai/tasks'),
  updateTask: (tid, fields) => apiClient.put(`/ai/tasks/${id(tid)}`, fields),
  runTask: (tid) => apiClient.post(`/ai/tasks/${id(tid)}/run`, {}),
  deleteTask: (tid) => apiClient.del(`/ai/tasks/${id(tid)}`),
  taskRuns: (tid, limit = 20) => apiClient.get(`/ai/tasks/${id(tid)}/runs?limit=${limit}`),
  pendingActions: () => apiClient.get('/ai/pending-actions'),
  approveAction: (aid) => apiClient.post(`/ai/pending-actions/${id(aid)}/approve`, {}),
  rejectAction: (aid) => apiClient.post(`/ai/pending-actions/${id(aid)}/reject`, {}),
};

// Which of the user's desktop devices the assistant may use. saveHere
// resolves on success and rejects with the command's text.
export const deviceAgentApi = {
  devices: () => apiClient.get('/device-agent/devices'),
  jobs: (deviceId, limit = 50) => apiClient.get(`/device-agent/jobs?deviceId=${id(deviceId)}&limit=${limit}`),
  saveHere: (deviceId, body) => agentDevicePut(deviceId, body),
  saveRemote: (deviceId, body) => apiClient.put(`/device-agent/devices/${id(deviceId)}`, body),
};
