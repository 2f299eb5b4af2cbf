import { apiClient } from '../../core/api.js';

// The saved connections of one type ("ssh", "database" or "redis") on the
// platform. list() answers the records {id, name, type, connectionData}, an
// empty list on any failure; fetched() the same, but null on a failure; save
// and remove answer whether they succeeded.
export function connectionsApi(type) {
  async function fetched() {
    const r = await apiClient.get(`/connections/type/${encodeURIComponent(type)}`);
    return r.ok && Array.isArray(r.data) ? r.data : null;
  }
  return {
    fetched,
    list: async () => (await fetched()) ?? [],
    async save(name, connectionData) {
      return (await apiClient.post('/connections', { type, name, connectionData })).ok;
    },
    async remove(id) {
      return (await apiClient.del(`/connections/${encodeURIComponent(id)}`)).ok;
    },
  };
}

// A number field's value as a whole number, `fallback` when the field is
// empty or holds no number (port fields: 22, 5432, 6379).
export function numberOr(value, fallback) {
  const text = String(value ?? '').trim();
  const n = Number(text);
  return text === '' || !Number.isFinite(n) ? fallback : Math.trunc(n);
}

// The "ssh" data of a saved connection from the form; the key only when the
// user asked to keep it with the connection.
export function sshConnectionData(form, keepKey) {
  const data = { host: form.host.trim(), port: numberOr(form.port, 22), username: form.username.trim() };
  if (form.password) data.password = form.password;
  if (keepKey && form.privateKey) data.privateKey = form.privateKey;
  return data;
}

// The spec a pane connects with, from a saved record: its name followed by
// every key of its connection data.
export const specOfRecord = (record) => ({ name: record.name, ...record.connectionData });

// The spec of the form's "Bağlan": empty texts left out, the key always kept.
export function specOfForm(form) {
  const spec = { host: form.host.trim(), port: numberOr(form.port, 22), username: form.username.trim() };
  if (form.name.trim()) spec.name = form.name.trim();
  if (form.password) spec.password = form.password;
  if (form.privateKey) spec.privateKey = form.privateKey;
  return spec;
}
