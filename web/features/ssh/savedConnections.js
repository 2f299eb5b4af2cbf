const nodeCount = (nodes) => 1 + (Array.isArray(nodes) ? nodes.filter((n) => String(n).trim()).length : 0);

// What a row of the saved list shows for a record: {title, line, host, withKey}.
export function connectionRow(type, record) {
  const d = record.connectionData || {};
  if (type === 'database') {
    return { title: record.name || d.database, line: `${d.username}@${d.host}/${d.database}`, host: d.host, withKey: false };
  }
  if (type === 'redis') {
    const where = d.cluster ? `cluster · ${nodeCount(d.nodes)} düğüm` : `db${d.db ?? 0}`;
    return { title: record.name || d.host, line: `${d.host}:${d.port} · ${where}`, host: d.host, withKey: false };
  }
  return { title: record.name || d.host, line: `${d.username}@${d.host}:${d.port}`, host: d.host, withKey: Boolean(d.privateKey) };
}
