import { invoke } from '../../core/native/bridge.js';

// The native commands of the tool pages: each operation resolves with the
// command's answer or rejects with its error text.

export const netTools = {
  http: (url, method = 'GET') => invoke('net_http', { url, method }),
  dns: (name) => invoke('net_dns', { name }),
  ping: (host, port, count) => invoke('net_tcp_ping', { host, port, count }),
  ipInfo: (query = '') => invoke('net_ip_info', { query }),
};

export const archiveTools = {
  list: (path) => invoke('archive_list', { path }),
  extract: (path, dest) => invoke('archive_extract', { path, dest }),
  create: (format, output, items) => invoke('archive_create', { format, output, items }),
};

export { openDialog, saveDialog } from '../../core/native/dialog.js';
export { openPath } from '../../core/native/opener.js';
export { errorText } from '../../core/native/bridge.js';
