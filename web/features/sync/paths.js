// Pure helpers of the sync screens: root paths, content types, slugs and file names.

// The platform path of a new root, from its local path alone.
export function relPathFor(localPath) {
  const p = String(localPath).replace(/\\/g, '/').replace(/\/+$/, '');
  if (p.startsWith('/storage/emulated/0/')) return p.slice('/storage/emulated/0/'.length);
  const drive = /^([A-Za-z]):\/(.*)$/.exec(p);
  if (drive) return `${drive[1].toUpperCase()}/${drive[2]}`;
  const home = /^\/(?:home|Users)\/[^/]+\/(.+)$/.exec(p);
  if (home) return home[1];
  return p.replace(/^\/+/, '');
}

const TYPES = {
  md: 'text/markdown',
  txt: 'text/plain',
  log: 'text/plain',
  json: 'application/json',
  csv: 'text/csv',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  pdf: 'application/pdf',
  mp4: 'video/mp4',
  mp3: 'audio/mpeg',
  zip: 'application/zip',
  rar: 'application/vnd.rar',
  '7z': 'application/x-7z-compressed',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  html: 'text/html',
  css: 'text/css',
  js: 'text/plain',
  ts: 'text/plain',
  py: 'text/plain',
  cpp: 'text/plain',
};

// Content type by the name's extension (a name without "." is taken whole).
export function contentTypeFor(name) {
  const n = String(name || '');
  const ext = n.slice(n.lastIndexOf('.') + 1).toLowerCase();
  return TYPES[ext] || 'application/octet-stream';
}

// The name with `tag` put before its extension, or appended when it has none
// (a leading dot, as in ".env", starts no extension).
export function insertBeforeExtension(name, tag) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)}${tag}${name.slice(dot)}` : `${name}${tag}`;
}

export const versionFileName = (name, version) => insertBeforeExtension(name, ` (v${version})`);

// The folder name of a shared device: a-z and 0-9 kept, other runs one "-".
export function slugify(name, deviceId) {
  const slug = String(name || `device-${deviceId}`)
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug || `device-${deviceId}`;
}

// The last non-empty "/" segment of a platform path, else the path, else "/".
export const lastSegment = (path) =>
  String(path || '')
    .split('/')
    .filter(Boolean)
    .pop() ||
  path ||
  '/';

// Exclude rules typed for a new root: one per line or comma, trimmed, no empty ones.
export const splitExcludes = (text) =>
  String(text || '')
    .split(/[\r\n,]+/)
    .map((s) => s.trim())
    .filter(Boolean);

// The name a chosen folder suggests: its last segment, else the path.
export const folderName = (path) => String(path).replace(/[\\/]+$/, '').split(/[\\/]/).pop() || path;

// The name the setup form suggests for this computer.
export function defaultDeviceName(ua = navigator.userAgent || '') {
  if (ua.includes('Windows')) return 'Windows PC';
  if (ua.includes('Mac')) return 'Mac';
  return 'Linux PC';
}
