import { toDate } from '../../core/format.js';
import { contentTypeFor, lastSegment } from './paths.js';

// Server records → the views the sync screens show. Ids become text.

const PLATFORMS = ['windows', 'linux', 'macos', 'android', 'ios'];
export const ONLINE_MS = 180_000;
export const DEFAULT_MIRROR_ROOT = '~/MirolaSync';

const same = (a, b) => a !== null && a !== undefined && String(a) === String(b);
const enabledMirrorsOf = (mirrors, deviceId) =>
  (mirrors || []).filter((m) => m.enabled && same(m.sourceDeviceId, deviceId));

export const separator = (ua = navigator.userAgent || '') => (ua.includes('Windows') ? '\\' : '/');

export function deviceView(d, cfg, defaultRoot, roots, now = Date.now()) {
  const id = String(d.id);
  const isThis = same(cfg.deviceId, id);
  const seen = toDate(d.lastSeenAt);
  const mine = enabledMirrorsOf(cfg.mirrors, id);
  let mirror = 'off';
  if (!isThis && mine.some((m) => !m.sourcePath)) mirror = 'all';
  else if (!isThis && mine.length) mirror = 'partial';
  const root = cfg.mirrorRoot || defaultRoot || DEFAULT_MIRROR_ROOT;
  return {
    id,
    name: d.name,
    slug: d.slug,
    lastSeenAt: d.lastSeenAt,
    status: d.status,
    platform: PLATFORMS.includes(d.platform) ? d.platform : 'unknown',
    isThis,
    online: isThis || Boolean(seen && now - seen.getTime() < ONLINE_MS),
    role: d.status === 'revoked' ? 'view' : d.replacedDeviceId ? 'replace' : 'new',
    rootCount: (roots || []).filter((r) => r.enabled).length,
    mirror,
    mirrorPath: isThis ? null : d.slug ? `${root}${separator()}${d.slug}` : root,
  };
}

export function rootView(deviceId, r, isThis, mirrors) {
  const id = String(deviceId);
  return {
    id: `${id}:${r.relPath}`,
    deviceId: id,
    name: lastSegment(r.relPath),
    relPath: r.relPath,
    kind: r.kind,
    localPath: r.localPath,
    access: r.mode,
    enabled: r.enabled,
    excludes: [],
    fileCount: 0,
    size: 0,
    updatedAt: '',
    mirrored: !isThis && enabledMirrorsOf(mirrors, id).some((m) => !m.sourcePath || m.sourcePath === r.relPath),
  };
}

export function nodeView(n, rootId, parentId, local, mirrors) {
  const type = n.kind === 'dir' ? 'folder' : 'file';
  const name = n.name || lastSegment(n.path);
  const mirrored =
    type === 'folder' &&
    enabledMirrorsOf(mirrors, n.deviceId).some(
      (m) => !m.sourcePath || m.sourcePath === n.path || n.path.startsWith(`${m.sourcePath}/`),
    );
  return {
    id: String(n.id),
    rootId,
    parentId,
    deviceId: String(n.deviceId),
    path: n.path,
    hash: n.hash,
    versionId: n.versionId,
    name,
    type,
    size: n.size,
    contentType: contentTypeFor(name),
    mtime: n.mtime || n.updatedAt,
    version: n.versionNo,
    state: n.hasConflict ? 'conflict' : type === 'folder' || local ? 'synced' : 'cloud',
    mirrored,
    editedBy: '',
  };
}

export function versionView(v) {
  const out = {
    id: String(v.id),
    nodeId: v.nodeId,
    version: v.versionNo,
    size: v.size,
    hash: v.hash,
    createdAt: v.createdAt,
    device: v.authorDeviceName,
    user: v.authorUsername,
    isCurrent: v.isCurrent,
    isDelete: v.isDelete,
    isConflict: v.isConflict,
  };
  if (v.note) out.note = v.note;
  return out;
}

// The reduced status of the engine; `error` only when there is one.
export function statusView(s) {
  const out = {
    state: s.state,
    queued: s.queued || 0,
    transferring: s.transferring || null,
    lastSyncAt: s.lastSyncAt || null,
  };
  if (s.error) out.error = s.error;
  return out;
}

// The name of a device id of a list: the name, else "#id", else `none`.
export function deviceName(devices, id, none) {
  if (id === null || id === undefined) return none;
  const d = devices.find((x) => same(x.id, id));
  return d ? d.name : `#${id}`;
}

export function activityEntry(c, devices) {
  let op = 'modify';
  if (c.hasConflict) op = 'conflict';
  else if (c.isDeleted) op = 'delete';
  else if ((c.versionNo || 0) <= 1) op = 'add';
  return {
    id: String(c.seq),
    at: c.updatedAt,
    device: deviceName(devices, c.authorDeviceId, 'sistem'),
    user: '',
    op,
    path: `${deviceName(devices, c.deviceId, 'sistem')}/${c.path}`,
  };
}

export function deletedItem(n, devices) {
  let device = 'bilinmiyor';
  if (n.deletedByDeviceName) device = n.deletedByDeviceName;
  else if (n.deletedByDeviceId !== null && n.deletedByDeviceId !== undefined) {
    device = deviceName(devices, n.deletedByDeviceId);
  }
  return {
    id: String(n.id),
    name: n.name || lastSegment(n.path),
    type: n.kind === 'dir' ? 'folder' : 'file',
    path: n.path,
    deletedAt: n.updatedAt,
    deletedBy: { device, user: n.deletedByUsername || '' },
    versions: n.versionNo,
    size: n.size,
  };
}

const SIDE = [
  ['mtime', 'createdAt'],
  ['size', 'size'],
  ['version', 'versionNo'],
];
const take = (side, v, fields) => {
  for (const [to, from] of fields) if (v[from] !== undefined && v[from] !== null) side[to] = v[from];
};

// The version a conflict made: the engine's record names it after a commit;
// a conflict learnt from the platform's change feed or from the tree names
// none, and then it is the node's newest conflict version.
export function conflictVersion(c, versions) {
  if (c.versionId) return versions.find((v) => same(v.id, c.versionId)) || { id: c.versionId };
  const made = versions.filter((v) => v.isConflict);
  return made.length ? made.reduce((a, b) => (Number(b.id) > Number(a.id) ? b : a)) : null;
}

// A conflict view from the engine's record, its node's versions and this device's name.
export function conflictView(c, versions, myName) {
  const theirs = { device: '?', user: '?', mtime: c.at, size: 0, version: 0 };
  const mine = { device: myName || 'Bu cihaz', mtime: c.at, size: 0, version: 0 };
  const made = conflictVersion(c, versions);
  let head = versions.find((v) => same(v.id, c.headVersionId)) || versions.find((v) => v.isCurrent);
  let own = made;
  // The version the conflict made is the other device's when this device's
  // commit went first (the conflict was learnt from the platform): the sides
  // follow who wrote them.
  if (myName && head && own && own.authorDeviceName !== myName && head.authorDeviceName === myName) [head, own] = [own, head];
  if (head) take(theirs, head, [['device', 'authorDeviceName'], ['user', 'authorUsername'], ...SIDE]);
  if (own) take(mine, own, [['device', 'authorDeviceName'], ...SIDE]);
  const name = lastSegment(c.path);
  return {
    id: String(c.versionId ? c.versionId : c.nodeId),
    node: {
      ...nodeView({ id: c.nodeId, deviceId: c.deviceId, path: c.path, kind: 'file', hasConflict: true }, '', null, false, []),
      name,
      mtime: c.at,
      version: theirs.version,
      versionId: made ? Number(made.id) : 0,
    },
    mine,
    theirs,
  };
}
