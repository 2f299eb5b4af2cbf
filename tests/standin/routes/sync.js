'use strict';
// The synchronisation API: devices, roots and mirrors, ignore rules, the
// content-addressed block store, commits with per-change results, the changes
// feed, versions and their downloads, and what the sync screen lists (nodes,
// activity, trash, shares). Any signed-in caller (lib/session.js) may call it;
// a request with X-Sync-Device must carry that device's X-Sync-Key.
// Everything is kept per user and survives /__test/reset, so tests that run side
// by side (ctest -j) each take their own user id and never disturb each other;
// the test controls below take that id as ?user=.
const crypto = require('crypto');
const { send, sendPieces } = require('../lib/http');
const { ACCOUNTS, requireUser } = require('../lib/session');
const demo = require('../lib/demo');
const store = require('../lib/syncStore');
const blobs = require('../lib/blobs');

const sha = (buf) => crypto.createHash('sha256').update(buf).digest('hex');
const SETTINGS = { keepVersions: 20, keepDays: null, trashDays: 30, clipboardKeepItems: 200, clipboardKeepDays: 30 };

module.exports = (router) => {
  const sync = store;
  const S = () => sync;
  sync.folderIds = sync.folderIds || {};
  sync.shares = sync.shares || [];
  sync.nextShare = sync.nextShare || 1;
  router.onReset((state) => {
    state.sync = sync;
  });
  const U = (id) => {
    if (!sync.users[id]) {
      sync.users[id] = { ignore: { defaults: [], global: [], device: [] }, ignoreStatus: 200,
        deviceIgnore: {}, settings: { ...SETTINGS }, revoke: { required: true, method: 'email', code: '123456' },
        downloads: { blocks: 0, versions: 0 }, log: [] };
    }
    return sync.users[id];
  };

  // The signed-in user and, with device headers, the device; null after answering 401.
  function auth(ctx, needDevice) {
    const signedIn = requireUser(ctx);
    if (!signedIn) return null;
    const user = signedIn.id;
    U(user).log.push({ method: ctx.req.method, path: ctx.url.pathname, headers: ctx.req.headers,
      body: ctx.body ? ctx.body.toString('utf8') : null });
    const devId = ctx.req.headers['x-sync-device'];
    let device = null;
    if (devId !== undefined) {
      device = S().devices.find((d) => String(d.id) === devId && d.userId === user);
      if (!device || device.key !== ctx.req.headers['x-sync-key']) {
        send(ctx.res, 401, { error: 'Cihaz anahtarı geçersiz' });
        return null;
      }
      device.lastSeenAt = new Date().toISOString();
    } else if (needDevice) {
      send(ctx.res, 401, { error: 'Cihaz kimliği yok' });
      return null;
    }
    return { user, device };
  }
  const ownDevice = (a, id) => S().devices.find((d) => d.id === Number(id) && d.userId === a.user);
  const newKey = () => crypto.randomBytes(16).toString('hex');
  const publicDevice = (d) => ({ id: d.id, slug: d.slug, name: d.name, platform: d.platform,
    lastSeenAt: d.lastSeenAt || null, status: d.status || 'active', replacedDeviceId: d.replacedDeviceId || null });
  const hub = () => router.hub('notifications');

  router.route('POST', '/api/sync/devices', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const b = ctx.json();
    const id = S().nextDevice++;
    const d = { id, userId: a.user, name: b.name, platform: b.platform, fingerprint: b.fingerprint,
      key: newKey(), slug: `dev${id}`, roots: [], mirrors: [], lastSeenAt: new Date().toISOString() };
    const old = b.replaceDeviceId == null ? null : ownDevice(a, b.replaceDeviceId);
    if (old) {
      old.status = 'revoked';
      d.replacedDeviceId = old.id;
    }
    S().devices.push(d);
    send(ctx.res, 200, { device: publicDevice(d), deviceKey: d.key });
  });
  router.route('GET', '/api/sync/devices', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    send(ctx.res, 200, S().devices.filter((d) => d.userId === a.user).map(publicDevice));
  });
  router.route('POST', '/api/sync/devices/resume', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const fp = ctx.json().fingerprint;
    const d = S().devices.find((x) => x.userId === a.user && x.fingerprint === fp);
    send(ctx.res, 200, d ? { found: true, device: { id: d.id, name: d.name } } : { found: false });
  });
  router.route('POST', '/api/sync/devices/:id/rekey', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const d = ownDevice(a, ctx.params.id);
    if (!d) return send(ctx.res, 404, { error: 'Cihaz bulunamadı' });
    d.key = newKey();
    d.fingerprint = ctx.json().fingerprint;
    send(ctx.res, 200, { deviceKey: d.key, device: publicDevice(d) });
  });
  for (const what of ['roots', 'mirrors']) {
    router.route('GET', `/api/sync/devices/:id/${what}`, (ctx) => {
      const a = auth(ctx, false); if (!a) return;
      const d = ownDevice(a, ctx.params.id);
      if (!d) return send(ctx.res, 404, { error: 'Cihaz bulunamadı' });
      send(ctx.res, 200, d[what]);
    });
    router.route('PUT', `/api/sync/devices/:id/${what}`, (ctx) => {
      const a = auth(ctx, false); if (!a) return;
      const d = ownDevice(a, ctx.params.id);
      if (!d) return send(ctx.res, 404, { error: 'Cihaz bulunamadı' });
      d[what] = ctx.json();
      if (what === 'mirrors') hub().push({ user: a.user }, 'SyncMirrorsChanged', [{ deviceId: d.id, mirrors: d.mirrors }]);
      send(ctx.res, 200, { ok: true });
    });
  }
  router.route('POST', '/api/sync/heartbeat', (ctx) => {
    if (!auth(ctx, true)) return;
    send(ctx.res, 200, { ok: true });
  });
  // {defaults, global, device}; `device` the lines of ?deviceId= when saved, else the scripted ones.
  router.route('GET', '/api/sync/ignore', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const u = U(a.user);
    const own = u.deviceIgnore[ctx.url.searchParams.get('deviceId')];
    send(ctx.res, u.ignoreStatus, u.ignoreStatus === 200 && own ? { ...u.ignore, device: own } : u.ignore);
  });
  router.route('PUT', '/api/sync/ignore', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const lines = ctx.json();
    if (!Array.isArray(lines)) return send(ctx.res, 400, { error: 'Kural listesi bekleniyor' });
    const device = ctx.url.searchParams.get('deviceId');
    if (device) U(a.user).deviceIgnore[device] = lines;
    else U(a.user).ignore = { ...U(a.user).ignore, global: lines };
    hub().push({ user: a.user }, 'SyncIgnoreChanged', []);
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/api/sync/blocks/check', (ctx) => {
    if (!auth(ctx, false)) return;
    const hashes = ctx.json().hashes || [];
    send(ctx.res, 200, { missing: hashes.filter((h) => !S().hasBlock(h)) });
  });
  // A block arrives as a stream, hashed as it comes; the store keeps the one copy.
  router.streamRoute('PUT', '/api/sync/blocks/:id', async (ctx) => {
    if (await router.faultAnswered(ctx.req, ctx.res, ctx.url)) return ctx.req.resume();
    if (!auth(ctx, false)) return ctx.req.resume();
    const w = blobs.writer();
    try {
      for await (const c of ctx.req) w.write(c);
    } catch (e) {
      w.drop();
      throw e;
    }
    const { hash, size } = w.end();
    Object.assign(ctx.record, { size, sha256: hash });
    if (hash !== ctx.params.id) return send(ctx.res, 400, { error: 'Blok özeti tutmuyor' });
    S().keepStoredBlock(hash);
    send(ctx.res, 200, { ok: true });
  });
  router.route('GET', '/api/sync/blocks/:id', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    if (!S().hasBlock(ctx.params.id)) return send(ctx.res, 404, { error: 'Blok yok' });
    U(a.user).downloads.blocks++;
    send(ctx.res, 200, S().corrupt[ctx.params.id] ? Buffer.from('wrong bytes') : S().blockBytes(ctx.params.id),
      { 'content-type': 'application/octet-stream' });
  });

  function feedPush(node, author) {
    node.seq = ++S().seq;
    node.updatedAt = new Date().toISOString();
    S().feed.push({ id: node.id, deviceId: node.deviceId, path: node.path, kind: node.kind,
      versionId: node.versionId, size: node.size, hash: node.hash, isDeleted: node.isDeleted,
      hasConflict: Boolean(node.hasConflict), authorDeviceId: author, seq: node.seq, updatedAt: node.updatedAt,
      versionNo: versionNoOf(node), pushedAt: Date.now() });
  }
  const versionsOf = (nodeId) => S().versions.filter((v) => v.nodeId === nodeId);
  const versionNoOf = (n) => versionsOf(n.id).filter((v) => v.id <= n.versionId).length;
  // A new version of a node, made its current one unless it is a conflict or a delete.
  function addVersion(n, content, author, extra = {}) {
    const v = { id: S().nextVersion++, nodeId: n.id, versionNo: versionsOf(n.id).length + 1,
      createdAt: new Date().toISOString(), author, ...content, ...extra };
    S().versions.push(v);
    if (!v.isConflict && !v.isDelete) Object.assign(n, { versionId: v.id, hash: v.hash, size: v.size, blocks: v.blocks });
    return v;
  }
  const liveNode = (ns, p) => S().nodes.find((n) => n.deviceId === ns && n.path === p && !n.isDeleted);

  // What the platform does with a commit where the protocol leaves it open. The stand-in
  // does the least helpful thing allowed, so that the program's promises are kept by the
  // program and never by this server's kindness:
  // - a change without `baseVersionId` (a new file) becomes the next version of the live
  //   node at its path, whatever that holds (the last writer wins);
  // - a deletion (it names no version) deletes the live node at its path, whatever its
  //   version; a `baseVersionId` sent with it is ignored;
  // - a move onto a path that another live node holds replaces (deletes) that node;
  // - a change based on a version that is no longer the node's current one is a conflict:
  //   it becomes a version of its own, not the current one (the protocol's conflict);
  // - the feed may show a commit only some time after it was answered (`feedDelayMs` of
  //   /__test/sync/platform; 0 by default).
  // Applies one change; answers its CommitResult.
  function commitOne(ns, author, c) {
    if (c.delete) {
      const n = liveNode(ns, c.path);
      if (!n) return { path: c.path, status: 'ok' };
      n.isDeleted = true;
      n.deletedBy = author;
      addVersion(n, { hash: null, size: 0, blocks: [] }, author, { isDelete: true });
      feedPush(n, author);
      return { path: c.path, status: 'ok', nodeId: n.id };
    }
    const missing = (c.blocks || []).filter((h) => !S().hasBlock(h));
    if (missing.length) return { path: c.path, status: 'missing_blocks', missingBlocks: missing };
    let n = c.movedFrom ? liveNode(ns, c.movedFrom) : null;
    const at = liveNode(ns, c.path);
    if (!n) n = at;
    if (n && c.baseVersionId !== undefined && c.baseVersionId !== n.versionId && n.hash !== c.hash) {
      const v = addVersion(n, { hash: c.hash, size: c.size, blocks: c.blocks || [] }, author, { isConflict: true });
      n.hasConflict = true;
      return { path: c.path, status: 'conflict', nodeId: n.id, versionId: v.id, headVersionId: n.versionId };
    }
    if (n && at && at !== n) {
      at.isDeleted = true;
      at.deletedBy = author;
      addVersion(at, { hash: null, size: 0, blocks: [] }, author, { isDelete: true });
      feedPush(at, author);
    }
    if (!n) {
      n = { id: S().nextNode++, deviceId: ns, kind: 'file', isDeleted: false };
      S().nodes.push(n);
    }
    n.path = c.path;
    if (n.hash !== c.hash || !n.versionId) addVersion(n, { hash: c.hash, size: c.size, blocks: c.blocks || [] }, author);
    n.hasConflict = false;
    feedPush(n, author);
    return { path: c.path, status: 'ok', nodeId: n.id, versionId: n.versionId };
  }

  router.route('POST', '/api/sync/commit', (ctx) => {
    const a = auth(ctx, true); if (!a) return;
    const b = ctx.json();
    const ns = b.targetDeviceId === null ? a.device.id : b.targetDeviceId;
    if (!S().devices.some((d) => d.id === ns && d.userId === a.user))
      return send(ctx.res, 403, { error: 'Bu cihaza yazma izni yok' });
    const results = b.changes.map((c) => commitOne(ns, a.device.id, c));
    send(ctx.res, 200, { seq: S().seq, results });
  });
  router.route('GET', '/api/sync/changes', (ctx) => {
    const a = auth(ctx, true); if (!a) return;
    const since = Number(ctx.url.searchParams.get('since') || 0);
    const limit = Number(ctx.url.searchParams.get('limit') || 500);
    const mine = new Set(S().devices.filter((d) => d.userId === a.user).map((d) => d.id));
    // A lagging feed shows what it holds up to the first entry that is not old enough yet.
    const shownBefore = Date.now() - (U(a.user).feedDelayMs || 0);
    let all = S().feed.filter((e) => e.seq > since && mine.has(e.deviceId));
    const young = all.findIndex((e) => e.pushedAt > shownBefore);
    if (young >= 0) all = all.slice(0, young);
    const page = all.slice(0, limit);
    const seq = page.length ? page[page.length - 1].seq : Math.max(since, 0);
    send(ctx.res, 200, { seq, more: all.length > limit, changes: page });
  });
  // A node of one of the user's devices, or of an injected feed entry of one.
  const userOwnsNode = (a, nodeId) => {
    const n = S().firstById(S().nodes, nodeId) || S().firstById(S().feed, nodeId);
    return n && S().devices.some((d) => d.id === n.deviceId && d.userId === a.user);
  };
  router.route('GET', '/api/sync/nodes/:id/versions', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    if (!userOwnsNode(a, Number(ctx.params.id))) return send(ctx.res, 404, { error: 'Düğüm yok' });
    const n = S().nodes.find((x) => x.id === Number(ctx.params.id));
    const vs = versionsOf(Number(ctx.params.id)).reverse();
    send(ctx.res, 200, vs.map((v) => versionRecord(v, n)));
  });
  const deviceById = (id) => S().devices.find((d) => d.id === id);
  const versionRecord = (v, n) => ({ id: v.id, nodeId: v.nodeId, hash: v.hash, size: v.size, blocks: v.blocks,
    versionNo: v.versionNo, createdAt: v.createdAt || null,
    authorDeviceName: deviceById(v.author) ? deviceById(v.author).name : null,
    authorUsername: v.author === null || v.author === undefined ? null : usernameOf(deviceById(v.author)),
    isCurrent: Boolean(n && n.versionId === v.id && !n.isDeleted), isDelete: Boolean(v.isDelete),
    isConflict: Boolean(v.isConflict), note: v.note || null });
  const usernameOf = (d) => {
    const acc = d && ACCOUNTS.find((x) => x.id === d.userId);
    return acc ? acc.username : null;
  };
  router.route('GET', '/api/sync/versions/:id/download', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const v = S().firstById(S().versions, Number(ctx.params.id));
    if (!v || !userOwnsNode(a, v.nodeId)) return send(ctx.res, 404, { error: 'Sürüm yok' });
    U(a.user).downloads.versions++;
    if (v.corrupt) return send(ctx.res, 200, Buffer.from('wrong bytes'), { 'content-type': 'application/octet-stream' });
    // The blocks one after another, as fast as the peer reads.
    function* blocks() {
      for (const h of v.blocks) yield* blobs.pieces(h);
    }
    sendPieces(ctx.res, { 'content-type': 'application/octet-stream',
      'content-length': String(v.blocks.reduce((n, h) => n + S().blocks[h], 0)) }, blocks());
  });

  // What the sync screen lists: the user's nodes (?deviceId=, ?path= prefix,
  // ?includeDeleted=true), the newest changes, the deleted files and the shares.
  const mineNodes = (a) => {
    const ids = new Set(S().devices.filter((d) => d.userId === a.user).map((d) => d.id));
    return S().nodes.filter((n) => ids.has(n.deviceId));
  };
  const nodeRecord = (n) => ({ id: n.id, deviceId: n.deviceId, path: n.path, name: n.path.split('/').pop(),
    kind: n.kind, size: n.size, hash: n.hash, versionId: n.versionId,
    versionNo: versionNoOf(n), hasConflict: Boolean(n.hasConflict), isDeleted: n.isDeleted, updatedAt: n.updatedAt,
    deletedByDeviceId: n.isDeleted && n.deletedBy != null ? n.deletedBy : null,
    deletedByDeviceName: n.isDeleted && deviceById(n.deletedBy) ? deviceById(n.deletedBy).name : null,
    deletedByUsername: n.isDeleted ? usernameOf(deviceById(n.deletedBy)) : null });
  // The folders the committed files imply directly under `path`, each with a stable id.
  function impliedFolders(files, device, path) {
    const folders = new Map();
    const base = path ? `${path}/` : '';
    for (const n of files) {
      const rest = n.path.slice(base.length).split('/');
      if (rest.length < 2) continue;
      const p = base + rest[0];
      const key = `${n.deviceId}:${p}`;
      if (!S().folderIds[key]) S().folderIds[key] = S().nextNode++;
      const f = folders.get(p) || { id: S().folderIds[key], deviceId: n.deviceId, path: p, name: rest[0], kind: 'dir',
        size: 0, hasConflict: false, isDeleted: false, updatedAt: n.updatedAt };
      f.hasConflict = f.hasConflict || Boolean(n.hasConflict);
      if (n.updatedAt > f.updatedAt) f.updatedAt = n.updatedAt;
      folders.set(p, f);
    }
    return [...folders.values()];
  }
  router.route('GET', '/api/sync/nodes', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const q = ctx.url.searchParams;
    const device = q.get('deviceId');
    const path = (q.get('path') || '').replace(/^\/+|\/+$/g, '');
    const prefix = path ? `${path}/` : '';
    const withDeleted = q.get('includeDeleted') === 'true';
    const under = mineNodes(a)
      .filter((n) => (!device || String(n.deviceId) === device) && n.path.startsWith(prefix) && (withDeleted || !n.isDeleted));
    // With ?path= the direct children: files there and the folders below it.
    if (!q.has('path')) return send(ctx.res, 200, under.map(nodeRecord));
    const files = under.filter((n) => !n.path.slice(prefix.length).includes('/'));
    send(ctx.res, 200, [...impliedFolders(under, device, path), ...files.map(nodeRecord)]);
  });
  router.route('GET', '/api/sync/trash', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    send(ctx.res, 200, mineNodes(a).filter((n) => n.isDeleted).map(nodeRecord));
  });
  router.route('GET', '/api/sync/activity', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const limit = Number(ctx.url.searchParams.get('limit')) || 50;
    const mine = new Set(S().devices.filter((d) => d.userId === a.user).map((d) => d.id));
    send(ctx.res, 200, { changes: S().feed.filter((e) => mine.has(e.deviceId)).reverse().slice(0, limit) });
  });
  // Device changes of the page: name or platform, and demoting with a code.
  router.route('PATCH', '/api/sync/devices/:id', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const d = ownDevice(a, ctx.params.id);
    if (!d) return send(ctx.res, 404, { error: 'Cihaz bulunamadı' });
    const b = ctx.json() || {};
    if (typeof b.name === 'string' && b.name.trim()) d.name = b.name.trim();
    if (typeof b.platform === 'string') d.platform = b.platform;
    send(ctx.res, 200, publicDevice(d));
  });
  router.route('POST', '/api/sync/devices/:id/revoke/request', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    if (!ownDevice(a, ctx.params.id)) return send(ctx.res, 404, { error: 'Cihaz bulunamadı' });
    const r = U(a.user).revoke;
    send(ctx.res, 200, { maskedEmail: r.method === 'email' ? 'd***@mirola.test' : '', required: r.required, method: r.method });
  });
  router.route('POST', '/api/sync/devices/:id/revoke', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const d = ownDevice(a, ctx.params.id);
    if (!d) return send(ctx.res, 404, { error: 'Cihaz bulunamadı' });
    const r = U(a.user).revoke;
    if (r.required && (ctx.json() || {}).code !== r.code) return send(ctx.res, 400, { error: 'Kod hatalı' });
    d.status = 'revoked';
    hub().push({ user: a.user }, 'SyncDeviceRevoked', []);
    send(ctx.res, 200, { ok: true });
  });

  // History actions of the page; each writes a feed entry the engines pull.
  const pageNode = (a, id) => mineNodes(a).find((n) => n.id === Number(id));
  const contentOf = (v) => ({ hash: v.hash, size: v.size, blocks: v.blocks });
  router.route('POST', '/api/sync/nodes/:id/revert', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const n = pageNode(a, ctx.params.id);
    const v = n && versionsOf(n.id).find((x) => x.id === Number((ctx.json() || {}).versionId));
    if (!v || v.isDelete) return send(ctx.res, 404, { error: 'Sürüm yok' });
    addVersion(n, contentOf(v), null, { note: `v${v.versionNo} geri alındı` });
    feedPush(n, null);
    send(ctx.res, 200, nodeRecord(n));
  });
  router.route('POST', '/api/sync/nodes/:id/restore', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const n = pageNode(a, ctx.params.id);
    if (!n || !n.isDeleted) return send(ctx.res, 404, { error: 'Silinmiş öğe yok' });
    const want = (ctx.json() || {}).versionId;
    const live = versionsOf(n.id).filter((x) => !x.isDelete && !x.isConflict);
    const v = want ? live.find((x) => x.id === Number(want)) : live[live.length - 1];
    if (!v) return send(ctx.res, 404, { error: 'Sürüm yok' });
    n.isDeleted = false;
    n.deletedBy = null;
    addVersion(n, contentOf(v), null, { note: 'geri yüklendi' });
    feedPush(n, null);
    send(ctx.res, 200, nodeRecord(n));
  });
  router.route('POST', '/api/sync/versions/:id/resolve', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const v = S().versions.find((x) => x.id === Number(ctx.params.id));
    const n = v && pageNode(a, v.nodeId);
    if (!n) return send(ctx.res, 404, { error: 'Sürüm yok' });
    const action = (ctx.json() || {}).action;
    if (!['keep_both', 'make_current', 'take_theirs'].includes(action)) return send(ctx.res, 400, { error: 'Bilinmeyen seçim' });
    if (action === 'make_current') addVersion(n, contentOf(v), v.author, { note: 'çakışma: benimki' });
    if (action === 'keep_both') {
      const name = n.path.split('/').pop();
      const dot = name.lastIndexOf('.');
      const tag = ` (${deviceById(v.author) ? deviceById(v.author).name : 'kopya'})`;
      const copyName = dot > 0 ? name.slice(0, dot) + tag + name.slice(dot) : name + tag;
      const copy = { id: S().nextNode++, deviceId: n.deviceId, kind: 'file', isDeleted: false,
        path: n.path.slice(0, n.path.length - name.length) + copyName };
      S().nodes.push(copy);
      addVersion(copy, contentOf(v), v.author);
      feedPush(copy, v.author);
    }
    n.hasConflict = false;
    feedPush(n, null);
    send(ctx.res, 200, { ok: true });
  });
  router.route('GET', '/api/sync/settings', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    send(ctx.res, 200, U(a.user).settings);
  });
  // An empty text, or null, means no limit.
  router.route('PUT', '/api/sync/settings', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const b = ctx.json() || {};
    const next = { ...U(a.user).settings };
    for (const k of Object.keys(SETTINGS)) {
      if (!(k in b)) continue;
      if (b[k] === '' || b[k] === null) next[k] = null;
      else if (Number.isInteger(Number(b[k])) && Number(b[k]) >= 1) next[k] = Number(b[k]);
      else return send(ctx.res, 400, { error: `Geçersiz değer: ${k}` });
    }
    U(a.user).settings = next;
    send(ctx.res, 200, next);
  });

  // Sync shares with a friend (the friends route's pairs).
  const friendsOf = (ctx, id) => (ctx.state.friends ? ctx.state.friends.pairs : [])
    .filter((p) => p.users.includes(id)).map((p) => p.users.find((u) => u !== id));
  const shareRow = (sh) => {
    const n = S().nodes.find((x) => x.id === sh.nodeId) || { path: sh.path, kind: 'dir' };
    const d = deviceById(sh.deviceId) || { name: '' };
    return { id: sh.id, path: sh.path, kind: n.kind, deviceName: d.name, deviceId: sh.deviceId, mode: sh.mode };
  };
  const nameOf = (id) => (ACCOUNTS.find((x) => x.id === id) || { username: `user${id}` }).username;
  router.route('GET', '/api/sync/shares', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    send(ctx.res, 200, {
      byMe: S().shares.filter((x) => x.ownerId === a.user).map((x) => ({ ...shareRow(x), friendUsername: nameOf(x.friendId) })),
      withMe: S().shares.filter((x) => x.friendId === a.user)
        .map((x) => ({ ...shareRow(x), ownerUsername: nameOf(x.ownerId), sinceVersionNo: x.sinceVersionNo })),
    });
  });
  router.route('POST', '/api/sync/shares', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const b = ctx.json() || {};
    const nodeId = Number(b.nodeId);
    const folder = Object.entries(S().folderIds).find(([, id]) => id === nodeId);
    const n = pageNode(a, nodeId) || (folder && { id: nodeId, deviceId: Number(folder[0].split(':')[0]),
      path: folder[0].slice(folder[0].indexOf(':') + 1), kind: 'dir' });
    if (!n || !ownDevice(a, n.deviceId)) return send(ctx.res, 404, { error: 'Öğe bulunamadı' });
    if (!friendsOf(ctx, a.user).includes(Number(b.friendUserId))) return send(ctx.res, 400, { error: 'Sadece arkadaşlarınla paylaşabilirsin' });
    const sh = { id: S().nextShare++, ownerId: a.user, friendId: Number(b.friendUserId), nodeId, deviceId: n.deviceId,
      path: n.path, mode: b.mode === 'rw' ? 'rw' : 'ro', sinceVersionNo: n.kind === 'dir' ? 1 : versionNoOf(n) };
    S().shares.push(sh);
    hub().push({ user: sh.friendId }, 'SyncShareAdded', [{ ownerUsername: nameOf(a.user), path: sh.path }]);
    send(ctx.res, 200, { ...shareRow(sh), friendUsername: nameOf(sh.friendId) });
  });
  const shareOf = (a, id, ownerOnly) => S().shares.find((x) => x.id === Number(id)
    && (x.ownerId === a.user || (!ownerOnly && x.friendId === a.user)));
  router.route('PATCH', '/api/sync/shares/:id', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const sh = shareOf(a, ctx.params.id, true);
    if (!sh) return send(ctx.res, 404, { error: 'Paylaşım yok' });
    const mode = (ctx.json() || {}).mode;
    if (mode !== 'ro' && mode !== 'rw') return send(ctx.res, 400, { error: 'Geçersiz mod' });
    sh.mode = mode;
    send(ctx.res, 200, { ok: true });
  });
  router.route('DELETE', '/api/sync/shares/:id', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const sh = shareOf(a, ctx.params.id, false);
    if (!sh) return send(ctx.res, 404, { error: 'Paylaşım yok' });
    S().shares = S().shares.filter((x) => x !== sh);
    send(ctx.res, 200, { ok: true });
  });

  // Test controls: raw feed entries (hostile paths included), ignore answers, corrupt bytes.
  router.route('POST', '/__test/sync/feed', (ctx) => {
    for (const e of ctx.json()) {
      const entry = { isDeleted: false, hasConflict: false, authorDeviceId: null, ...e,
        seq: ++S().seq };
      if (e.content !== undefined) {
        const buf = Buffer.from(e.content);
        const h = S().keepBlock(buf);
        const v = { id: S().nextVersion++, nodeId: e.id, hash: h, size: buf.length, blocks: buf.length ? [h] : [] };
        S().versions.push(v);
        Object.assign(entry, { versionId: v.id, hash: h, size: buf.length });
        delete entry.content;
      }
      S().feed.push(entry);
    }
    send(ctx.res, 200, { seq: S().seq });
  });
  const userOf = (ctx) => Number(ctx.url.searchParams.get('user'));
  router.route('POST', '/__test/sync/ignore', (ctx) => {
    const b = ctx.json();
    U(userOf(ctx)).ignore = b.rules;
    U(userOf(ctx)).ignoreStatus = b.status || 200;
    send(ctx.res, 200, { ok: true });
  });
  router.route('POST', '/__test/sync/corrupt', (ctx) => {
    const b = ctx.json();
    const on = b.on !== false;
    if (b.block) S().corrupt[b.block] = on;
    if (b.version) S().versions.find((v) => v.id === b.version).corrupt = on;
    send(ctx.res, 200, { ok: true });
  });
  // {feedDelayMs}: how long after a change the user's feed first shows it.
  router.route('POST', '/__test/sync/platform', (ctx) => {
    const b = ctx.json() || {};
    U(userOf(ctx)).feedDelayMs = Math.max(0, Number(b.feedDelayMs) || 0);
    send(ctx.res, 200, { ok: true });
  });
  router.route('GET', '/__test/sync/summary', (ctx) => {
    const user = userOf(ctx);
    const devices = S().devices.filter((d) => d.userId === user);
    const ids = new Set(devices.map((d) => d.id));
    send(ctx.res, 200, { seq: S().seq, downloads: U(user).downloads,
      nodes: S().nodes.filter((n) => ids.has(n.deviceId)),
      devices: devices.map((d) => ({ ...publicDevice(d), roots: d.roots, mirrors: d.mirrors })) });
  });
  // The user's requests to the sync API, in order.
  router.route('GET', '/__test/sync/requests', (ctx) => send(ctx.res, 200, U(userOf(ctx)).log));

  router.route('POST', '/__test/sync/revoke', (ctx) => {
    U(userOf(ctx)).revoke = { required: true, method: 'email', code: '123456', ...ctx.json() };
    send(ctx.res, 200, { ok: true });
  });
  // Marks a node ({nodeId} or {deviceId, path}) in conflict with a version of `content` by `authorDeviceId`.
  router.route('POST', '/__test/sync/conflict', (ctx) => {
    const b = ctx.json();
    const n = S().nodes.find((x) => (b.nodeId ? x.id === b.nodeId : x.deviceId === b.deviceId && x.path === b.path));
    if (!n) return send(ctx.res, 404, { error: 'Düğüm yok' });
    const buf = Buffer.from(b.content || 'çakışan içerik');
    S().keepBlock(buf);
    const v = addVersion(n, { hash: sha(buf), size: buf.length, blocks: [sha(buf)] }, b.authorDeviceId ?? null, { isConflict: true });
    n.hasConflict = true;
    feedPush(n, b.authorDeviceId ?? null);
    send(ctx.res, 200, { nodeId: n.id, versionId: v.id, headVersionId: n.versionId, path: n.path, deviceId: n.deviceId });
  });
  // Forgets a user's devices, files, versions, feed, shares and settings.
  router.route('POST', '/__test/sync/wipe', (ctx) => {
    wipe(userOf(ctx));
    send(ctx.res, 200, { ok: true });
  });
  // The demo set for a user: wiped, then seeded as with --demo.
  router.route('POST', '/__test/sync/demo', (ctx) => {
    wipe(userOf(ctx));
    const ids = seedDemo(userOf(ctx));
    send(ctx.res, 200, { devices: ids });
  });
  function wipe(user) {
    const gone = new Set(S().devices.filter((d) => d.userId === user).map((d) => d.id));
    const nodes = new Set(S().nodes.filter((n) => gone.has(n.deviceId)).map((n) => n.id));
    S().devices = S().devices.filter((d) => !gone.has(d.id));
    S().nodes = S().nodes.filter((n) => !nodes.has(n.id));
    S().versions = S().versions.filter((v) => !nodes.has(v.nodeId));
    S().feed = S().feed.filter((e) => !gone.has(e.deviceId));
    S().shares = S().shares.filter((x) => x.ownerId !== user && x.friendId !== user);
    delete sync.users[user];
  }

  if (router.options.demo) seedDemo(demo.user);

  // The demo devices, roots and files (lib/demo.js) for a user: one file
  // deleted, one in conflict by the second device, and with the demo user a
  // share each way with its friend.
  function seedDemo(user) {
    const ids = [];
    for (const spec of demo.devices) {
      const id = S().nextDevice++;
      const d = { id, userId: user, name: spec.name, platform: spec.platform, fingerprint: `demo-${id}`,
        key: newKey(), slug: `dev${id}`, roots: spec.roots, mirrors: [], lastSeenAt: new Date().toISOString() };
      S().devices.push(d);
      ids.push(id);
      for (const f of spec.files) {
        const buf = Buffer.from(f.content);
        S().keepBlock(buf);
        commitOne(id, id, { path: f.path, hash: sha(buf), size: buf.length, blocks: [sha(buf)] });
        if (f.deleted) commitOne(id, id, { path: f.path, delete: true });
      }
    }
    const [first, second] = ids;
    const c = demo.syncConflict;
    const n = liveNode(first, c.path);
    if (n && second) {
      const buf = Buffer.from(c.content);
      S().keepBlock(buf);
      addVersion(n, { hash: sha(buf), size: buf.length, blocks: [sha(buf)] }, second, { isConflict: true });
      n.hasConflict = true;
      feedPush(n, second);
    }
    const friend = ACCOUNTS.find((x) => x.username === demo.friends[0]);
    if (user === demo.user && friend) seedShares(user, friend, first);
    return ids;
  }
  function seedShares(user, friend, ownDevice) {
    const id = S().nextDevice++;
    const spec = demo.friendDevice;
    S().devices.push({ id, userId: friend.id, name: spec.name, platform: spec.platform, fingerprint: `demo-${id}`,
      key: newKey(), slug: `dev${id}`, roots: spec.roots, mirrors: [] });
    for (const f of spec.files) {
      const buf = Buffer.from(f.content);
      S().keepBlock(buf);
      commitOne(id, id, { path: f.path, hash: sha(buf), size: buf.length, blocks: [sha(buf)] });
    }
    const share = (ownerId, friendId, deviceId, path, mode) => S().shares.push({ id: S().nextShare++, ownerId, friendId,
      nodeId: S().folderIds[`${deviceId}:${path}`] || 0, deviceId, path, mode, sinceVersionNo: 1 });
    impliedFolders(S().nodes.filter((n) => n.deviceId === ownDevice || n.deviceId === id), null, '');
    share(user, friend.id, ownDevice, demo.devices[0].roots[0].relPath, 'ro');
    share(friend.id, user, id, spec.roots[0].relPath, 'rw');
  }
};
