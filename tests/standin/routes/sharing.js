'use strict';
// Sharing: friend shares between accounts (hidden per receiver), public-link
// uploads ("/files/"), upload boxes ("/dropbox"), the public pages of links
// made in the file manager ("/share/{code}", download at the host root) and
// abuse reports. Storage items live in the storage area's homes
// (state.storage, "user:{id}"); a share names its owner's item by id.
//
// Test controls:
// - POST /__test/fileshare/progress {uploadId, percent} sets what the progress
//   call answers for an upload (none: 0).
// - POST /__test/dropbox/deliver {boxId, fileName, size?, senderName?, senderMessage?}
//   drops a delivery into a box (and a file into its owner's storage).
// - GET /__test/sharing/reports lists the abuse reports received.
const crypto = require('crypto');
const { send } = require('../lib/http');
const { parts } = require('../lib/multipart');
const { stored } = require('../lib/blobs');
const { requireUser, userOf } = require('../lib/session');

const now = () => new Date().toISOString();
const code = () => crypto.randomBytes(6).toString('hex');

module.exports = (router) => {
  router.onReset((state, options) => {
    state.sharing = {
      shares: [], // {id, ownerId, receiverId, itemType, itemId, canView, canDownload, canAdd, canDelete, syncMode}
      hidden: new Set(), // share ids hidden by their receiver
      nextShare: 1,
      links: new Map(), // code -> {ownerId, itemId, password, maxDownloads, downloads, expiresAt, token}
      uploads: new Map(), // uploadId -> {percent}
      files: new Map(), // public file id -> {ownerId, fileName, data, contentType, deleteToken, uploadedAt, downloadCount}
      boxes: [], // {id, ownerId, name, message, maxFiles, maxSizeMb, expiresAt, hasPassword, isActive, deliveries}
      reports: [],
      next: 1,
    };
    if (options.demo) {
      const s = state.sharing;
      s.shares.push({ id: s.nextShare++, ownerId: 2, receiverId: 1, itemType: 'folder', itemId: 4, canView: true, canDownload: true, canAdd: false, canDelete: false });
      s.shares.push({ id: s.nextShare++, ownerId: 2, receiverId: 1, itemType: 'file', itemId: 11, canView: true, canDownload: true, canAdd: false, canDelete: false });
      s.boxes.push({ id: s.next++, ownerId: 1, name: 'Fatura gönder', message: '', maxFiles: null, expiresAt: null, hasPassword: false, isActive: true, deliveries: [] });
    }
  });

  const sh = (ctx) => ctx.state.sharing;
  const homeOfId = (ctx, id) => ctx.state.storage.get(`user:${id}`);
  const accountOf = (ctx, id) => ctx.state.auth.accounts.find((a) => a.id === id) || { id, username: `user${id}` };
  const fileById = (home, id) => [...home.files.values()].find((f) => String(f.id) === String(id));
  const folderById = (home, id) => home.folders.find((f) => String(f.id) === String(id));
  const itemOf = (ctx, share) => {
    const home = homeOfId(ctx, share.ownerId);
    return home && (share.itemType === 'folder' ? folderById(home, share.itemId) : fileById(home, share.itemId));
  };
  // The folders below a shared folder (its own id included).
  const below = (home, rootId) => {
    const ids = new Set([Number(rootId)]);
    for (let grew = true; grew; ) {
      grew = false;
      for (const f of home.folders) if (ids.has(f.parentId) && !ids.has(f.id)) ids.add(f.id), (grew = true);
    }
    return ids;
  };
  // The receiver's share, or null after answering 404/403.
  const receivedShare = (ctx, user, need) => {
    const s = sh(ctx).shares.find((x) => String(x.id) === ctx.params.shareId && x.receiverId === user.id);
    if (!s) return send(ctx.res, 404, { error: 'Paylaşım bulunamadı' }), null;
    if (need && !s[need]) return send(ctx.res, 403, { error: 'Bu işlem için iznin yok' }), null;
    return s;
  };
  // The sub-folder asked for, inside the shared folder; the shared folder itself by default.
  const placeIn = (ctx, share, raw) => {
    const home = homeOfId(ctx, share.ownerId);
    if (raw == null || raw === '') return Number(share.itemId);
    return below(home, share.itemId).has(Number(raw)) ? Number(raw) : null;
  };

  const shareRecord = (ctx, s) => {
    const item = itemOf(ctx, s) || {};
    const owner = accountOf(ctx, s.ownerId);
    return {
      id: s.id, ownerId: s.ownerId, ownerUsername: owner.username, ownerBadge: owner.badge || null, itemType: s.itemType,
      itemName: item.name, fileId: s.itemType === 'file' ? item.fileId : undefined, fileSize: item.data ? item.data.length : undefined,
      contentType: item.contentType, canView: s.canView, canDownload: s.canDownload, canAdd: s.canAdd, canDelete: s.canDelete,
    };
  };

  router.route('GET', '/api/friend-shares/shared-with-me', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const withHidden = ctx.url.searchParams.get('includeHidden') === 'true';
    const shares = sh(ctx).shares.filter((s) => s.receiverId === user.id && (withHidden || !sh(ctx).hidden.has(s.id)) && itemOf(ctx, s));
    send(ctx.res, 200, { shares: shares.map((s) => shareRecord(ctx, s)) });
  });

  router.route('GET', '/api/friend-shares/already-shared', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const type = ctx.url.searchParams.get('itemType');
    const id = ctx.url.searchParams.get(type === 'folder' ? 'folderId' : 'fileId');
    const ids = sh(ctx).shares.filter((s) => s.ownerId === user.id && s.itemType === type && String(s.itemId) === id).map((s) => s.receiverId);
    send(ctx.res, 200, { sharedFriendIds: ids });
  });

  router.route('POST', '/api/friend-shares', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const b = ctx.json();
    const itemId = b.itemType === 'folder' ? b.folderId : b.fileId;
    if (!itemOf(ctx, { ownerId: user.id, itemType: b.itemType, itemId })) return send(ctx.res, 404, { success: false, error: 'Öğe bulunamadı' });
    if (!Array.isArray(b.friendIds) || !b.friendIds.length) return send(ctx.res, 400, { success: false, error: 'Arkadaş seçilmedi' });
    for (const receiverId of b.friendIds)
      sh(ctx).shares.push({ id: sh(ctx).nextShare++, ownerId: user.id, receiverId: Number(receiverId), itemType: b.itemType, itemId,
        canView: Boolean(b.canView), canDownload: Boolean(b.canDownload), canAdd: Boolean(b.canAdd), canDelete: Boolean(b.canDelete), syncMode: b.syncMode });
    send(ctx.res, 200, { success: true });
  });

  router.route('GET', '/api/friend-shares/access/:itemType/:itemId', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const list = sh(ctx).shares.filter((s) => s.ownerId === user.id && s.itemType === ctx.params.itemType && String(s.itemId) === ctx.params.itemId);
    send(ctx.res, 200, { accessList: list.map((s) => ({ shareId: s.id, username: accountOf(ctx, s.receiverId).username,
      canView: s.canView, canDownload: s.canDownload, canAdd: s.canAdd, canDelete: s.canDelete })) });
  });

  const ownShare = (ctx, user) => {
    const s = sh(ctx).shares.find((x) => String(x.id) === ctx.params.shareId && x.ownerId === user.id);
    if (!s) send(ctx.res, 404, { error: 'Paylaşım bulunamadı' });
    return s;
  };
  router.route('PUT', '/api/friend-shares/:shareId/permissions', (ctx) => {
    const user = requireUser(ctx);
    const s = user && ownShare(ctx, user);
    if (!s) return;
    for (const k of ['canView', 'canDownload', 'canAdd', 'canDelete']) s[k] = Boolean(ctx.json()[k]);
    send(ctx.res, 200, { ok: true });
  });
  router.route('DELETE', '/api/friend-shares/:shareId', (ctx) => {
    const user = requireUser(ctx);
    const s = user && ownShare(ctx, user);
    if (!s) return;
    sh(ctx).shares = sh(ctx).shares.filter((x) => x !== s);
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/api/friend-shares/:shareId/contents', (ctx) => {
    const user = requireUser(ctx);
    const s = user && receivedShare(ctx, user);
    if (!s) return;
    const at = placeIn(ctx, s, ctx.url.searchParams.get('subFolderId'));
    if (at === null) return send(ctx.res, 404, { error: 'Klasör bulunamadı' });
    const home = homeOfId(ctx, s.ownerId);
    const items = [
      ...home.folders.filter((f) => f.parentId === at).map((f) => ({ type: 'folder', id: f.id, name: f.name })),
      ...[...home.files.values()].filter((f) => f.folderId === at)
        .map((f) => ({ type: 'file', id: f.id, fileId: f.fileId, name: f.name, size: f.data.length, contentType: f.contentType })),
    ];
    send(ctx.res, 200, { items });
  });

  router.route('GET', '/api/friend-shares/:shareId/folders', (ctx) => {
    const user = requireUser(ctx);
    const s = user && receivedShare(ctx, user);
    if (!s) return;
    const home = homeOfId(ctx, s.ownerId);
    const ids = below(home, s.itemId);
    const root = Number(s.itemId);
    const folders = home.folders.filter((f) => ids.has(f.id) && f.id !== root)
      .map((f) => ({ id: f.id, parentId: f.parentId === root ? null : f.parentId, name: f.name }));
    send(ctx.res, 200, { folders });
  });

  for (const [action, hide] of [['hide', true], ['unhide', false]])
    router.route('POST', `/api/friend-shares/:shareId/${action}`, (ctx) => {
      const user = requireUser(ctx);
      const s = user && receivedShare(ctx, user);
      if (!s) return;
      if (hide) sh(ctx).hidden.add(s.id);
      else sh(ctx).hidden.delete(s.id);
      send(ctx.res, 200, { ok: true });
    });

  router.route('POST', '/api/friend-shares/:shareId/upload', (ctx) => {
    const user = requireUser(ctx);
    const s = user && receivedShare(ctx, user, 'canAdd');
    if (!s) return;
    const at = placeIn(ctx, s, ctx.url.searchParams.get('subFolderId'));
    const file = (parts(ctx.req.headers['content-type'], ctx.body) || []).find((p) => p.name === 'file');
    if (at === null || !file) return send(ctx.res, 400, { error: 'Yüklenemedi' });
    const home = homeOfId(ctx, s.ownerId);
    const id = home.nextFile++;
    home.files.set(`f${id}`, stored({ id, fileId: `f${id}`, name: file.filename, folderId: at, contentType: file.contentType || 'application/octet-stream',
      createdAt: now(), controls: {} }, file.data));
    send(ctx.res, 200, { ok: true, id });
  });

  router.route('POST', '/api/friend-shares/:shareId/folders', (ctx) => {
    const user = requireUser(ctx);
    const s = user && receivedShare(ctx, user, 'canAdd');
    if (!s) return;
    const b = ctx.json();
    const at = placeIn(ctx, s, b.parentFolderId);
    if (at === null || !b.folderName) return send(ctx.res, 400, { error: 'Oluşturulamadı' });
    const home = homeOfId(ctx, s.ownerId);
    const f = { id: home.nextFolder++, name: b.folderName, parentId: at, createdAt: now() };
    home.folders.push(f);
    send(ctx.res, 200, { ok: true, id: f.id });
  });

  router.route('DELETE', '/api/friend-shares/:shareId/files/:itemId', (ctx) => {
    const user = requireUser(ctx);
    const s = user && receivedShare(ctx, user, 'canDelete');
    if (!s) return;
    const home = homeOfId(ctx, s.ownerId);
    const f = fileById(home, ctx.params.itemId);
    if (!f || !below(home, s.itemId).has(f.folderId)) return send(ctx.res, 404, { error: 'Dosya bulunamadı' });
    home.files.delete(f.fileId);
    send(ctx.res, 200, { ok: true });
  });

  router.route('DELETE', '/api/friend-shares/:shareId/folders/:folderId', (ctx) => {
    const user = requireUser(ctx);
    const s = user && receivedShare(ctx, user, 'canDelete');
    if (!s) return;
    const home = homeOfId(ctx, s.ownerId);
    const id = Number(ctx.params.folderId);
    if (id === Number(s.itemId) || !below(home, s.itemId).has(id)) return send(ctx.res, 404, { error: 'Klasör bulunamadı' });
    const gone = below(home, id);
    home.folders = home.folders.filter((f) => !gone.has(f.id));
    for (const f of [...home.files.values()]) if (gone.has(f.folderId)) home.files.delete(f.fileId);
    send(ctx.res, 200, { ok: true });
  });

  // The owner and file a receiver may download through a share, or null.
  // A file another user shared with `user` with the right `right`
  // (canDownload unless named), directly or inside a shared folder.
  router.sharedFileFor = (state, user, fileId, right = 'canDownload') => {
    for (const s of state.sharing.shares.filter((x) => x.receiverId === user.id && x[right])) {
      const home = state.storage.get(`user:${s.ownerId}`);
      const f = home && home.files.get(fileId);
      if (!f) continue;
      if (s.itemType === 'file' ? String(s.itemId) === String(f.id) : below(home, s.itemId).has(f.folderId)) return f;
    }
    return null;
  };
  // A public link made in the file manager.
  router.addShareLink = (state, link) => {
    const c = code();
    state.sharing.links.set(c, { ...link, downloads: 0, token: crypto.randomBytes(12).toString('hex') });
    return c;
  };

  // ---- Public-link uploads ("/files/") ----
  router.route('POST', '/__test/fileshare/progress', (ctx) => {
    const b = ctx.json();
    sh(ctx).uploads.set(String(b.uploadId), { percent: b.percent });
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/api/files/upload/start', (ctx) => {
    const b = ctx.json();
    if (!b.fileName) return send(ctx.res, 400, { error: 'Dosya adı gerekli' });
    const uploadId = `u${sh(ctx).next++}`;
    sh(ctx).uploads.set(uploadId, { percent: 0 });
    send(ctx.res, 200, { uploadId });
  });
  router.route('GET', '/api/files/upload/progress/:uploadId', (ctx) => {
    const u = sh(ctx).uploads.get(ctx.params.uploadId);
    if (!u) return send(ctx.res, 404, { error: 'Yükleme yok' });
    send(ctx.res, 200, { percent: u.percent });
  });
  router.route('POST', '/api/files/upload', (ctx) => {
    if (!ctx.url.searchParams.has('uploadId')) return router.attachmentUpload(ctx);
    if (!sh(ctx).uploads.has(ctx.url.searchParams.get('uploadId') || '')) return send(ctx.res, 400, { error: 'Geçersiz yükleme' });
    const file = (parts(ctx.req.headers['content-type'], ctx.body) || []).find((p) => p.name === 'file');
    if (!file) return send(ctx.res, 400, { error: 'file part missing' });
    const user = userOf(ctx.req);
    const id = code();
    const deleteToken = crypto.randomBytes(12).toString('hex');
    sh(ctx).files.set(id, { id, ownerId: user ? user.id : null, fileName: file.filename, data: file.data,
      contentType: file.contentType || 'application/octet-stream', deleteToken, uploadedAt: now(), downloadCount: 0, seq: sh(ctx).next++ });
    send(ctx.res, 200, { id, deleteToken });
  });
  router.route('GET', '/api/files/delete/:id', (ctx) => {
    const f = sh(ctx).files.get(ctx.params.id);
    if (!f || f.deleteToken !== ctx.url.searchParams.get('token')) return send(ctx.res, 403, { error: 'Geçersiz silme linki' });
    sh(ctx).files.delete(f.id);
    send(ctx.res, 200, { ok: true });
  });
  const publicFile = (f) => ({ fileName: f.fileName, fileSize: f.data.length, contentType: f.contentType, downloadCount: f.downloadCount });
  router.route('GET', '/api/files/mine', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const limit = Number(ctx.url.searchParams.get('limit')) || 50;
    const before = Number(ctx.url.searchParams.get('before')) || Infinity;
    const mine = [...sh(ctx).files.values()].filter((f) => f.ownerId === user.id && f.seq < before).sort((a, b) => b.seq - a.seq);
    const page = mine.slice(0, limit);
    send(ctx.res, 200, {
      items: page.map((f) => ({ id: f.seq, fileId: f.id, ...publicFile(f), uploadedAt: f.uploadedAt, downloadUrl: `https://mirola.test/d/${f.id}` })),
      nextBefore: mine.length > limit ? page[page.length - 1].seq : null,
    });
  });
  router.route('DELETE', '/api/files/mine/:fileId', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const f = sh(ctx).files.get(ctx.params.fileId);
    if (!f || f.ownerId !== user.id) return send(ctx.res, 404, { ok: false, error: 'Bulunamadı' });
    sh(ctx).files.delete(f.id);
    send(ctx.res, 200, { ok: true });
  });
  router.route('GET', '/api/files/:id/info', (ctx) => {
    const f = sh(ctx).files.get(ctx.params.id);
    if (!f) return send(ctx.res, 404, { error: 'Bulunamadı' });
    send(ctx.res, 200, publicFile(f));
  });
  router.route('GET', '/api/files/download/:id', (ctx) => {
    const f = sh(ctx).files.get(ctx.params.id);
    if (!f) return send(ctx.res, 404, { error: 'Bulunamadı' });
    f.downloadCount++;
    send(ctx.res, 200, f.data, { 'content-type': f.contentType, 'access-control-allow-origin': '*' });
  });

  // ---- Upload boxes ----
  const boxRecord = (b) => ({ id: b.id, name: b.name, url: `https://mirola.test/drop/${b.id}`, isActive: b.isActive, hasPassword: b.hasPassword,
    receivedCount: b.deliveries.length, receivedBytes: b.deliveries.reduce((n, d) => n + d.fileSize, 0), folderName: b.name,
    maxFiles: b.maxFiles, expiresAt: b.expiresAt });
  const myBox = (ctx, user) => {
    const b = sh(ctx).boxes.find((x) => String(x.id) === ctx.params.id && x.ownerId === user.id);
    if (!b) send(ctx.res, 404, { error: 'Kutu bulunamadı' });
    return b;
  };
  router.route('GET', '/api/dropbox', (ctx) => {
    const user = requireUser(ctx);
    if (user) send(ctx.res, 200, sh(ctx).boxes.filter((b) => b.ownerId === user.id).map(boxRecord));
  });
  router.route('POST', '/api/dropbox', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const b = ctx.json();
    if (!b.name) return send(ctx.res, 400, { error: 'Ad gerekli' });
    const box = { id: sh(ctx).next++, ownerId: user.id, name: b.name, message: b.message || '', maxFiles: b.maxFiles || null, maxSizeMb: b.maxSizeMb || null,
      expiresAt: b.expiresAt || null, hasPassword: Boolean(b.password), isActive: true, deliveries: [] };
    sh(ctx).boxes.push(box);
    send(ctx.res, 200, boxRecord(box));
  });
  router.route('POST', '/api/dropbox/:id/toggle', (ctx) => {
    const user = requireUser(ctx);
    const b = user && myBox(ctx, user);
    if (!b) return;
    b.isActive = !b.isActive;
    send(ctx.res, 200, { ok: true });
  });
  router.route('DELETE', '/api/dropbox/:id', (ctx) => {
    const user = requireUser(ctx);
    const b = user && myBox(ctx, user);
    if (!b) return;
    sh(ctx).boxes = sh(ctx).boxes.filter((x) => x !== b);
    send(ctx.res, 200, { ok: true });
  });
  router.route('GET', '/api/dropbox/:id/uploads', (ctx) => {
    const user = requireUser(ctx);
    const b = user && myBox(ctx, user);
    if (b) send(ctx.res, 200, { items: b.deliveries });
  });
  router.route('POST', '/__test/dropbox/deliver', (ctx) => {
    const q = ctx.json();
    const b = sh(ctx).boxes.find((x) => String(x.id) === String(q.boxId));
    if (!b) return send(ctx.res, 404, { error: 'Kutu bulunamadı' });
    const d = { id: sh(ctx).next++, fileName: q.fileName, fileSize: q.size || 0, senderName: q.senderName || null, senderMessage: q.senderMessage || null, createdAt: now() };
    b.deliveries.push(d);
    send(ctx.res, 200, d);
  });

  // ---- Public links of the file manager ----
  const linkOf = (ctx) => {
    const l = sh(ctx).links.get(ctx.params.code);
    const f = l && fileById(homeOfId(ctx, l.ownerId) || { files: new Map() }, l.itemId);
    if (!f || (l.maxDownloads && l.downloads >= l.maxDownloads) || (l.expiresAt && Date.parse(l.expiresAt) < Date.now())) {
      send(ctx.res, 404, { error: 'Bulunamadı' });
      return null;
    }
    return { l, f };
  };
  router.route('GET', '/api/share/:code/info', (ctx) => {
    const hit = linkOf(ctx);
    if (hit) send(ctx.res, 200, { fileName: hit.f.name, fileSize: hit.f.data.length, contentType: hit.f.contentType, downloadCount: hit.l.downloads, hasPassword: Boolean(hit.l.password) });
  });
  router.route('POST', '/api/share/:code/verify', (ctx) => {
    const hit = linkOf(ctx);
    if (!hit) return;
    if (hit.l.password && ctx.json().password !== hit.l.password) return send(ctx.res, 200, { error: 'Şifre yanlış' });
    send(ctx.res, 200, { token: hit.l.token });
  });
  router.route('GET', '/share/:code/download', (ctx) => {
    const hit = linkOf(ctx);
    if (!hit) return;
    if (hit.l.password && ctx.url.searchParams.get('token') !== hit.l.token) return send(ctx.res, 403, { error: 'Şifre gerekli' });
    hit.l.downloads++;
    send(ctx.res, 200, hit.f.data, { 'content-type': hit.f.contentType, 'access-control-allow-origin': '*' });
  });

  // ---- Abuse reports ----
  router.route('GET', '/api/abuse/reasons', (ctx) => send(ctx.res, 200, { reasons: [] }));
  router.route('POST', '/api/abuse/report', (ctx) => {
    sh(ctx).reports.push({ ...ctx.json(), by: (userOf(ctx.req) || {}).id || null });
    send(ctx.res, 200, { ok: true });
  });
  router.route('GET', '/__test/sharing/reports', (ctx) => send(ctx.res, 200, { reports: sh(ctx).reports }));
};
