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
const { send } = require('../lib/http');
const { requireUser } = require('../lib/session');
const demo = require('../lib/demo');
const store = require('../lib/syncStore');

const sha = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

module.exports = (router) => {
  const sync = store;
  const S = () => sync;
  router.onReset((state) => {
    state.sync = sync;
  });
  const U = (id) => {
    if (!sync.users[id]) {
      sync.users[id] = { ignore: { defaults: [], global: [], device: [] }, ignoreStatus: 200,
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
      body: ctx.body.toString('utf8') });
    const devId = ctx.req.headers['x-sync-device'];
    let device = null;
    if (devId !== undefined) {
      device = S().devices.find((d) => String(d.id) === devId && d.userId === user);
      if (!device || device.key !== ctx.req.headers['x-sync-key']) {
        send(ctx.res, 401, { error: 'Cihaz anahtarı geçersiz' });
        return null;
      }
    } else if (needDevice) {
      send(ctx.res, 401, { error: 'Cihaz kimliği yok' });
      return null;
    }
    return { user, device };
  }
  const ownDevice = (a, id) => S().devices.find((d) => d.id === Number(id) && d.userId === a.user);
  const newKey = () => crypto.randomBytes(16).toString('hex');
  const publicDevice = (d) => ({ id: d.id, slug: d.slug, name: d.name, platform: d.platform });

  router.route('POST', '/api/sync/devices', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const b = ctx.json();
    const id = S().nextDevice++;
    const d = { id, userId: a.user, name: b.name, platform: b.platform, fingerprint: b.fingerprint,
      key: newKey(), slug: `dev${id}`, roots: [], mirrors: [] };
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
      send(ctx.res, 200, { ok: true });
    });
  }
  router.route('POST', '/api/sync/heartbeat', (ctx) => {
    if (!auth(ctx, true)) return;
    send(ctx.res, 200, { ok: true });
  });
  router.route('GET', '/api/sync/ignore', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    send(ctx.res, U(a.user).ignoreStatus, U(a.user).ignore);
  });

  router.route('POST', '/api/sync/blocks/check', (ctx) => {
    if (!auth(ctx, false)) return;
    const hashes = ctx.json().hashes || [];
    send(ctx.res, 200, { missing: hashes.filter((h) => !S().blocks[h]) });
  });
  router.route('PUT', '/api/sync/blocks/:id', (ctx) => {
    if (!auth(ctx, false)) return;
    if (sha(ctx.body) !== ctx.params.id) return send(ctx.res, 400, { error: 'Blok özeti tutmuyor' });
    S().blocks[ctx.params.id] = ctx.body;
    send(ctx.res, 200, { ok: true });
  });
  router.route('GET', '/api/sync/blocks/:id', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const b = S().blocks[ctx.params.id];
    if (!b) return send(ctx.res, 404, { error: 'Blok yok' });
    U(a.user).downloads.blocks++;
    send(ctx.res, 200, S().corrupt[ctx.params.id] ? Buffer.from('wrong bytes') : b,
      { 'content-type': 'application/octet-stream' });
  });

  function feedPush(node, author) {
    node.seq = ++S().seq;
    node.updatedAt = new Date().toISOString();
    S().feed.push({ id: node.id, deviceId: node.deviceId, path: node.path, kind: node.kind,
      versionId: node.versionId, size: node.size, hash: node.hash, isDeleted: node.isDeleted,
      hasConflict: Boolean(node.hasConflict), authorDeviceId: author, seq: node.seq, updatedAt: node.updatedAt });
  }
  const liveNode = (ns, p) => S().nodes.find((n) => n.deviceId === ns && n.path === p && !n.isDeleted);

  // Applies one change; answers its CommitResult.
  function commitOne(ns, author, c) {
    if (c.delete) {
      const n = liveNode(ns, c.path);
      if (!n) return { path: c.path, status: 'ok' };
      n.isDeleted = true;
      feedPush(n, author);
      return { path: c.path, status: 'ok', nodeId: n.id };
    }
    const missing = (c.blocks || []).filter((h) => !S().blocks[h]);
    if (missing.length) return { path: c.path, status: 'missing_blocks', missingBlocks: missing };
    let n = c.movedFrom ? liveNode(ns, c.movedFrom) : null;
    const at = liveNode(ns, c.path);
    if (!n) n = at;
    if (n && c.baseVersionId !== undefined && c.baseVersionId !== n.versionId && n.hash !== c.hash) {
      n.hasConflict = true;
      return { path: c.path, status: 'conflict', nodeId: n.id, versionId: c.baseVersionId,
        headVersionId: n.versionId };
    }
    if (n && at && at !== n) { at.isDeleted = true; feedPush(at, author); }
    if (!n) {
      n = { id: S().nextNode++, deviceId: ns, kind: 'file', isDeleted: false };
      S().nodes.push(n);
    }
    n.path = c.path;
    if (n.hash !== c.hash || !n.versionId) {
      const v = { id: S().nextVersion++, nodeId: n.id, hash: c.hash, size: c.size, blocks: c.blocks || [] };
      S().versions.push(v);
      Object.assign(n, { versionId: v.id, hash: c.hash, size: c.size, blocks: v.blocks });
    }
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
    const all = S().feed.filter((e) => e.seq > since && mine.has(e.deviceId));
    const page = all.slice(0, limit);
    const seq = page.length ? page[page.length - 1].seq : Math.max(since, 0);
    send(ctx.res, 200, { seq, more: all.length > limit, changes: page });
  });
  // A node of one of the user's devices, or of an injected feed entry of one.
  const userOwnsNode = (a, nodeId) => {
    const n = S().nodes.find((x) => x.id === nodeId) || S().feed.find((e) => e.id === nodeId);
    return n && S().devices.some((d) => d.id === n.deviceId && d.userId === a.user);
  };
  router.route('GET', '/api/sync/nodes/:id/versions', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    if (!userOwnsNode(a, Number(ctx.params.id))) return send(ctx.res, 404, { error: 'Düğüm yok' });
    const vs = S().versions.filter((v) => v.nodeId === Number(ctx.params.id));
    send(ctx.res, 200, vs.map((v) => ({ id: v.id, hash: v.hash, size: v.size, blocks: v.blocks })));
  });
  router.route('GET', '/api/sync/versions/:id/download', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const v = S().versions.find((x) => x.id === Number(ctx.params.id));
    if (!v || !userOwnsNode(a, v.nodeId)) return send(ctx.res, 404, { error: 'Sürüm yok' });
    U(a.user).downloads.versions++;
    const body = Buffer.concat(v.blocks.map((h) => S().blocks[h]));
    send(ctx.res, 200, v.corrupt ? Buffer.from('wrong bytes') : body,
      { 'content-type': 'application/octet-stream' });
  });

  // What the sync screen lists: the user's nodes (?deviceId=, ?path= prefix,
  // ?includeDeleted=true), the newest changes, the deleted files and the shares.
  const mineNodes = (a) => {
    const ids = new Set(S().devices.filter((d) => d.userId === a.user).map((d) => d.id));
    return S().nodes.filter((n) => ids.has(n.deviceId));
  };
  const nodeRecord = (n) => ({ id: n.id, deviceId: n.deviceId, path: n.path, name: n.path.split('/').pop(),
    kind: n.kind, size: n.size, hash: n.hash, versionId: n.versionId,
    versionNo: S().versions.filter((v) => v.nodeId === n.id && v.id <= n.versionId).length,
    hasConflict: Boolean(n.hasConflict), isDeleted: n.isDeleted, updatedAt: n.updatedAt });
  router.route('GET', '/api/sync/nodes', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const q = ctx.url.searchParams;
    const device = q.get('deviceId');
    const prefix = q.get('path') ? q.get('path').replace(/\/+$/, '') + '/' : '';
    const withDeleted = q.get('includeDeleted') === 'true';
    send(ctx.res, 200, mineNodes(a)
      .filter((n) => (!device || String(n.deviceId) === device) && n.path.startsWith(prefix) && (withDeleted || !n.isDeleted))
      .map(nodeRecord));
  });
  router.route('GET', '/api/sync/trash', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    send(ctx.res, 200, mineNodes(a).filter((n) => n.isDeleted).map(nodeRecord));
  });
  router.route('GET', '/api/sync/activity', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const limit = Number(ctx.url.searchParams.get('limit')) || 50;
    const mine = new Set(S().devices.filter((d) => d.userId === a.user).map((d) => d.id));
    send(ctx.res, 200, S().feed.filter((e) => mine.has(e.deviceId)).reverse().slice(0, limit));
  });
  router.route('GET', '/api/sync/shares', (ctx) => {
    if (!auth(ctx, false)) return;
    send(ctx.res, 200, []);
  });

  // Test controls: raw feed entries (hostile paths included), ignore answers, corrupt bytes.
  router.route('POST', '/__test/sync/feed', (ctx) => {
    for (const e of ctx.json()) {
      const entry = { isDeleted: false, hasConflict: false, authorDeviceId: null, ...e,
        seq: ++S().seq };
      if (e.content !== undefined) {
        const buf = Buffer.from(e.content);
        const h = sha(buf);
        S().blocks[h] = buf;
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

  if (router.options.demo) seedDemo();

  // The demo account's devices, roots and files (lib/demo.js).
  function seedDemo() {
    for (const spec of demo.devices) {
      const id = S().nextDevice++;
      const d = { id, userId: demo.user, name: spec.name, platform: spec.platform, fingerprint: `demo-${id}`,
        key: newKey(), slug: `dev${id}`, roots: spec.roots, mirrors: [] };
      S().devices.push(d);
      for (const f of spec.files) {
        const buf = Buffer.from(f.content);
        S().blocks[sha(buf)] = buf;
        commitOne(id, id, { path: f.path, hash: sha(buf), size: buf.length, blocks: [sha(buf)] });
      }
    }
  }
};
