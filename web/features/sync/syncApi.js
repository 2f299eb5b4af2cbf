import { apiClient, patchJson } from '../../core/api.js';
import { API_BASE } from '../../core/config.js';
import { getDeviceInfo } from '../../core/device.js';
import { compareTr } from '../../core/format.js';
import { isNativeShell } from '../../core/platform.js';
import { imageKind, previewUrl } from '../../core/previewBlob.js';
import { useAuthStore } from '../../auth/store.js';
import { syncNative as native } from './syncNative.js';
import { relPathFor } from './paths.js';
import * as views from './views.js';

// The page's sync module: the platform's "/sync/" API and the native engine.
// Failures throw an Error with the client's text (native ones their text).

export const API_ORIGIN = API_BASE.replace(/\/api$/, '');

const TTL = 10_000;
const PREVIEW_BYTES = 800_000;
const PREVIEW_CHARS = 200_000;
const WEB_CONFIG = {
  deviceId: null, deviceKey: null, slug: null, name: null, roots: [], mirrors: [],
  mirrorRoot: null, lastSeq: 0, paused: false,
};

let deviceCache = null; // {at, list}
const rootsCache = new Map(); // device id → {at, list}
let defaultRoot = null; // promise of the default mirror root
let platformTried = false;

const ignoreErrors = (p) => p.then(() => {}, () => {});

function check(r, path, needData = false) {
  if (!r.ok || (needData && r.data === undefined)) throw new Error(r.error || `${path} (HTTP ${r.status})`);
  return r.data;
}
const get = async (path) => check(await apiClient.get(path), path, true);
const post = async (path, body) => check(await apiClient.post(path, body), path);
const put = async (path, body) => check(await apiClient.put(path, body), path);
const del = async (path) => check(await apiClient.del(path), path);
async function patch(path, body) {
  const r = await patchJson(path, body);
  if (!r.ok) throw new Error(`PATCH ${path}: ${r.status}`);
  return r.data;
}

const loadSyncConfig = async () => ({ ...WEB_CONFIG, ...(isNativeShell ? await native.config() : {}) });

async function serverDevices(force) {
  if (!force && deviceCache && Date.now() - deviceCache.at < TTL) return deviceCache.list;
  const list = await get('/sync/devices');
  deviceCache = { at: Date.now(), list };
  return list;
}
const dropDevices = () => {
  deviceCache = null;
};

async function serverRoots(id) {
  const key = String(id);
  const hit = rootsCache.get(key);
  if (hit && Date.now() - hit.at < TTL) return hit.list;
  const list = await get(`/sync/devices/${key}/roots`).catch(() => []);
  rootsCache.set(key, { at: Date.now(), list });
  return list;
}

function defaultMirrorRoot() {
  if (!defaultRoot) {
    defaultRoot = isNativeShell
      ? native.defaultMirrorRoot().catch(() => views.DEFAULT_MIRROR_ROOT)
      : Promise.resolve(views.DEFAULT_MIRROR_ROOT);
  }
  return defaultRoot;
}

const isThisId = (cfg, id) => cfg.deviceId != null && String(cfg.deviceId) === String(id);

// Tells the platform this device's real platform, once per page.
async function correctPlatform(list, cfg) {
  if (!isNativeShell || platformTried) return;
  const d = list.find((x) => isThisId(cfg, x.id));
  if (!d) return;
  platformTried = true;
  try {
    const { platform } = await getDeviceInfo();
    if (platform === 'web' || platform === d.platform) return;
    await patch(`/sync/devices/${d.id}`, { platform });
    d.platform = platform;
    dropDevices();
  } catch {
    // the next page load tries again
  }
}

const splitRootId = (rootId) => {
  const at = rootId.indexOf(':');
  return [rootId.slice(0, at), rootId.slice(at + 1)];
};
const withoutMirror = (mirrors, deviceId, path) =>
  mirrors.filter((m) => !(String(m.sourceDeviceId) === String(deviceId) && (path === undefined || m.sourcePath === path)));
const mirrorEntry = (deviceId, sourcePath) => ({ sourceDeviceId: Number(deviceId), sourcePath, enabled: true });
const overlaps = (a, b) => a === b || a.startsWith(`${b}/`) || b.startsWith(`${a}/`);

async function mergeIgnore(deviceId, excludes) {
  const path = `/sync/ignore?deviceId=${deviceId}`;
  const record = await get(path);
  const lines = [...new Set([...(record.device || []), ...excludes])];
  await put(path, lines);
}

// Reads at most PREVIEW_BYTES of a version and answers its text.
async function previewText(versionId) {
  const controller = new AbortController();
  const decoder = new TextDecoder();
  let text = '';
  let read = 0;
  const r = await apiClient.downloadStream(`/sync/versions/${versionId}/download?inline=true`, {
    signal: controller.signal,
    onChunk: (bytes) => {
      const piece = bytes.subarray(0, PREVIEW_BYTES - read);
      read += piece.length;
      text += decoder.decode(piece, { stream: true });
      if (read >= PREVIEW_BYTES) controller.abort();
    },
  });
  if (!r.ok && !controller.signal.aborted) return { kind: 'none' };
  return { kind: 'text', text: (text + decoder.decode()).slice(0, PREVIEW_CHARS) };
}

const nodeVersions = (nodeId) => (Number.isInteger(nodeId) && nodeId > 0 ? get(`/sync/nodes/${nodeId}/versions`).catch(() => []) : Promise.resolve([]));
const conflictOf = async (c, myName) => views.conflictView(c, await nodeVersions(Number(c.nodeId)), myName);

export const syncApi = {
  isSetUp: async () => (await loadSyncConfig()).deviceId != null,
  status: async () => (isNativeShell ? views.statusView(await native.status()) : { state: 'offline', queued: 0 }),
  pause: (paused) => native.pause(paused),
  async devices() {
    const [list, cfg, def] = await Promise.all([serverDevices(true), loadSyncConfig(), defaultMirrorRoot()]);
    const roots = await Promise.all(list.map((d) => serverRoots(d.id)));
    await correctPlatform(list, cfg);
    return list.map((d, i) => views.deviceView(d, cfg, def, roots[i]));
  },
  async renameDevice(id, name) {
    await patch(`/sync/devices/${id}`, { name });
    dropDevices();
  },
  async requestDemoteCode(id) {
    const d = (await post(`/sync/devices/${id}/revoke/request`)) || {};
    return { maskedEmail: d.maskedEmail || '', required: Boolean(d.required), method: d.method === 'totp' ? 'totp' : 'email' };
  },
  async demoteDevice(id, code) {
    await post(`/sync/devices/${id}/revoke`, { code });
    dropDevices();
    if (isThisId(await loadSyncConfig(), id)) await native.unlink();
  },
  async setMirror(id, mode) {
    const cfg = await loadSyncConfig();
    const mirrors = withoutMirror(cfg.mirrors, id);
    if (mode === 'all') mirrors.push(mirrorEntry(id, ''));
    await native.setMirrors(mirrors);
    dropDevices();
  },
  deviceMirrors: (id) => get(`/sync/devices/${id}/mirrors`),
  async setDeviceMirrors(id, mirrors) {
    if (isThisId(await loadSyncConfig(), id)) await native.setMirrors(mirrors);
    else await put(`/sync/devices/${id}/mirrors`, mirrors);
    dropDevices();
  },
  applyServerMirrors: (mirrors) => (isNativeShell ? native.applyMirrors(mirrors) : Promise.resolve(false)),
  async mirrorRoot() {
    const [cfg, def] = await Promise.all([loadSyncConfig(), defaultMirrorRoot()]);
    return { root: cfg.mirrorRoot || def, isDefault: !cfg.mirrorRoot || cfg.mirrorRoot === def, defaultRoot: def };
  },
  async setMirrorRoot(root, moveExisting) {
    const path = await native.setMirrorRoot(root, moveExisting);
    dropDevices();
    return path;
  },
  async roots(deviceId) {
    const [cfg, server] = await Promise.all([loadSyncConfig(), serverRoots(deviceId)]);
    const isThis = isThisId(cfg, deviceId);
    const list = isThis && cfg.roots.length ? cfg.roots : server;
    return list.map((r) => views.rootView(deviceId, r, isThis, cfg.mirrors));
  },
  // Excludes are merged into the ignore list and the engine reloads its rules
  // before the root exists, so the first scan already skips them.
  async addRoot(deviceId, { localPath, name, access, excludes = [] }) {
    const relPath = relPathFor(localPath);
    const cfg = await loadSyncConfig();
    if (cfg.roots.some((r) => overlaps(r.relPath, relPath))) throw new Error(`Bu konum zaten senkronda: ${relPath}`);
    if (excludes.length) {
      await mergeIgnore(deviceId, excludes);
      await syncEngineStart();
    }
    const root = { localPath, relPath, kind: 'dir', mode: access, enabled: true };
    await native.setRoots([...cfg.roots, root]);
    rootsCache.clear();
    return { ...views.rootView(deviceId, root, true, []), name, excludes, updatedAt: new Date().toISOString() };
  },
  async updateRoot(rootId, { access, enabled, mirrored }) {
    const [deviceId, relPath] = splitRootId(rootId);
    const cfg = await loadSyncConfig();
    if (isThisId(cfg, deviceId)) {
      if (access === undefined && enabled === undefined) return;
      const roots = cfg.roots.map((r) =>
        r.relPath !== relPath ? r : { ...r, mode: access ?? r.mode, enabled: enabled ?? r.enabled },
      );
      await native.setRoots(roots);
    } else if (mirrored !== undefined) {
      const mirrors = withoutMirror(cfg.mirrors, deviceId, relPath);
      if (mirrored) mirrors.push(mirrorEntry(deviceId, relPath));
      await native.setMirrors(mirrors);
    }
  },
  async removeRoot(rootId) {
    const [, relPath] = splitRootId(rootId);
    const cfg = await loadSyncConfig();
    await native.setRoots(cfg.roots.filter((r) => r.relPath !== relPath));
    rootsCache.clear();
  },
  async children(rootId, parentId, node) {
    const [rootDevice, rootPath] = splitRootId(rootId);
    const device = node ? node.deviceId : rootDevice;
    const path = node ? node.path : rootPath;
    const list = await get(`/sync/nodes?deviceId=${device}&path=${encodeURIComponent(path)}&includeDeleted=false`);
    const cfg = await loadSyncConfig();
    const out = [];
    for (const n of list) {
      let local = false;
      if (isNativeShell && n.kind !== 'dir') local = (await native.localPath(n.deviceId, n.path).catch(() => null)) !== null;
      out.push(views.nodeView(n, rootId, parentId, local, cfg.mirrors));
    }
    return out.sort((a, b) => (a.type === b.type ? compareTr(a.name, b.name) : a.type === 'folder' ? -1 : 1));
  },
  async setNodeMirror(rootId, on, node) {
    if (!node) return;
    const cfg = await loadSyncConfig();
    const mirrors = withoutMirror(cfg.mirrors, node.deviceId, node.path);
    if (on) mirrors.push(mirrorEntry(node.deviceId, node.path));
    await native.setMirrors(mirrors);
  },
  async downloadNode(rootId, node) {
    if (!node.versionId || !node.hash) throw new Error('Sürüm bilgisi yok');
    await native.download(node.deviceId, node.path, node.versionId, node.hash);
  },
  versions: async (nodeId) => (await get(`/sync/nodes/${nodeId}/versions`)).map(views.versionView),
  // The blob's type is the node's, never the answer's.
  async versionPreview(versionId, contentType) {
    const type = contentType || '';
    if (type.startsWith('text/') || type.includes('json') || type.includes('xml')) return previewText(versionId);
    const image = type.startsWith('image/');
    if (!image && type !== 'application/pdf') return { kind: 'none' };
    const r = await apiClient.getBlob(`/sync/versions/${versionId}/download?inline=true`);
    if (!r.ok) return { kind: 'none' };
    return image ? { kind: 'image', url: previewUrl(r.blob, imageKind(type), type) } : { kind: 'pdf', blob: r.blob };
  },
  versionDownloadUrl: (versionId) => `/sync/versions/${versionId}/download`,
  async restoreVersion(versionId, nodeId) {
    if (!nodeId) throw new Error('nodeId gerekli');
    await post(`/sync/nodes/${nodeId}/revert`, { versionId: Number(versionId) });
    await syncApi.pullNow();
  },
  async conflicts() {
    if (!isNativeShell) return [];
    const [list, cfg] = await Promise.all([native.conflicts(), loadSyncConfig()]);
    await serverDevices(false).catch(() => []);
    const out = [];
    for (const c of list) out.push(await conflictOf(c, cfg.name));
    return out;
  },
  // The conflict view of a tree node the platform marks as conflicting (the
  // engine's list is empty after a restart, the platform's mark stays).
  async nodeConflict(node) {
    const cfg = await loadSyncConfig();
    const c = { nodeId: Number(node.id), path: node.path, deviceId: Number(node.deviceId), versionId: 0, headVersionId: Number(node.versionId) || 0, at: node.mtime };
    return conflictOf(c, cfg.name);
  },
  // Resolves the conflict of a conflict view's `id`: the engine's record, or
  // else the node of that id; the platform's versions of the node name the
  // version the conflict made when the record does not.
  async resolveConflict(id, choice) {
    const action = { 'keep-both': 'keep_both', mine: 'make_current', theirs: 'take_theirs' }[choice];
    const list = await native.conflicts();
    const c = list.find((x) => String(x.versionId ? x.versionId : x.nodeId) === String(id)) || { nodeId: Number(id), versionId: 0 };
    const made = c.versionId ? { id: c.versionId } : views.conflictVersion(c, await nodeVersions(c.nodeId));
    if (!made) throw new Error('Çakışma sürümü bulunamadı (sunucudan yeniden yükle)');
    await post(`/sync/versions/${made.id}/resolve`, { action });
    await native.conflictDone(c.nodeId);
    await syncApi.pullNow();
  },
  async deleted() {
    const [list, devices] = await Promise.all([get('/sync/trash'), serverDevices(false).catch(() => [])]);
    return list.map((n) => views.deletedItem(n, devices));
  },
  deletedVersions: async (nodeId) =>
    (await get(`/sync/nodes/${nodeId}/versions`)).filter((v) => !v.isDelete).map(views.versionView),
  async restoreDeleted(nodeId, versionId) {
    await post(`/sync/nodes/${nodeId}/restore`, versionId ? { versionId: Number(versionId) } : {});
    await syncApi.pullNow();
  },
  async activity(limit = 50) {
    const devices = await serverDevices(false).catch(() => []);
    const d = await get(`/sync/activity?limit=${limit}`);
    const list = Array.isArray(d) ? d : d.changes || [];
    return list.map((c) => views.activityEntry(c, devices));
  },
  settings: () => get('/sync/settings'),
  saveSettings: (s) => put('/sync/settings', s),
  ignore: (deviceId) => get(deviceId ? `/sync/ignore?deviceId=${deviceId}` : '/sync/ignore'),
  saveIgnore: (lines, deviceId) => put(deviceId ? `/sync/ignore?deviceId=${deviceId}` : '/sync/ignore', lines),
  shares: () => get('/sync/shares'),
  createShare: (nodeId, friendUserId, mode) => post('/sync/shares', { nodeId, friendUserId, mode }),
  updateShare: (id, mode) => patch(`/sync/shares/${id}`, { mode }).then(() => {}),
  removeShare: (id) => del(`/sync/shares/${id}`).then(() => {}),
  pullNow: () => ignoreErrors(native.pullNow()),
  rescan: () => ignoreErrors(native.rescan()),
  unlink: () => native.unlink(),
};
export const realSyncApi = syncApi;

export async function syncEngineStart() {
  if (!isNativeShell) return;
  const token = useAuthStore().token;
  if (!token) return;
  try {
    await native.start(token, API_ORIGIN);
  } catch (e) {
    console.warn('sync_start', e);
  }
}

export async function syncEngineStop() {
  if (isNativeShell) await ignoreErrors(native.stop());
}
