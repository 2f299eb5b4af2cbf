'use strict';
// The community apps half of routes/community.js: apps with versions, files,
// media and rated comments. One seeded app answers its comments as a plain
// list, the others as {comments}.
const { send } = require('./http');
const { requireUser, userOf } = require('./session');
const { sendRange } = require('./files');

module.exports = (router, { c, form, ownEntry, likeRoute, commentOut, nameOf, APP_CATEGORIES }) => {
  const apps = (ctx) => c(ctx).apps;
  const catName = (id) => (APP_CATEGORIES.find((k) => k.id === Number(id)) || {}).name || null;
  const listOut = (a) => ({
    id: a.id, name: a.name, shortDescription: a.shortDescription, iconFileId: a.icon ? a.id : null, categoryName: catName(a.categoryId),
    downloadCount: a.downloadCount, latestVersion: a.versions.length ? a.versions[a.versions.length - 1].version : null,
  });
  const detailOut = (a) => ({
    ...listOut(a), description: a.description, categoryId: a.categoryId, authorName: nameOf(a.userId), repoUrl: a.repoUrl,
    websiteUrl: a.websiteUrl, coverFileId: a.cover ? a.id : null, media: a.media.map((m) => ({ id: m.id, mediaType: m.mediaType })),
  });
  const versionOut = (v) => ({
    id: v.id, version: v.version, changelog: v.changelog, createdAt: v.createdAt,
    files: v.files.map((f) => ({ id: f.id, fileName: f.fileName, fileSize: f.data.length, fileType: f.fileType, ...(f.platform ? { platform: f.platform } : {}) })),
  });
  const appOf = (ctx) => apps(ctx).find((a) => a.id === Number(ctx.params.id));
  const found = (ctx) => {
    const a = appOf(ctx);
    if (!a) send(ctx.res, 404, { error: 'Uygulama bulunamadı' });
    return a;
  };
  const allVersions = (ctx) => apps(ctx).flatMap((a) => a.versions.map((v) => ({ a, v })));
  const allFiles = (ctx) => allVersions(ctx).flatMap(({ a, v }) => v.files.map((f) => ({ a, v, f })));
  const appBody = (b) => {
    const out = {};
    for (const k of ['name', 'shortDescription', 'description', 'repoUrl', 'websiteUrl']) if (k in b) out[k] = String(b[k] ?? '');
    if ('categoryId' in b) out.categoryId = b.categoryId === null || b.categoryId === '' ? null : Number(b.categoryId);
    return out;
  };
  const SORTS = { downloads: (x, y) => y.downloadCount - x.downloadCount, comments: (x, y) => y.comments.length - x.comments.length };

  router.route('GET', '/api/community-apps/categories', (ctx) => send(ctx.res, 200, APP_CATEGORIES));
  router.route('GET', '/api/community-apps', (ctx) => {
    const q = ctx.url.searchParams;
    const size = Math.max(1, Number(q.get('pageSize')) || 20);
    const page = Math.max(1, Number(q.get('page')) || 1);
    const search = (q.get('search') || '').toLowerCase();
    const list = apps(ctx)
      .filter((a) => !q.get('categoryId') || a.categoryId === Number(q.get('categoryId')))
      .filter((a) => !search || `${a.name}\n${a.shortDescription}`.toLowerCase().includes(search))
      .sort(SORTS[q.get('sort')] || ((x, y) => String(y.createdAt).localeCompare(String(x.createdAt))));
    send(ctx.res, 200, { apps: list.slice((page - 1) * size, page * size).map(listOut), totalPages: Math.max(1, Math.ceil(list.length / size)) });
  });
  router.route('GET', '/api/community-apps/my-apps', (ctx) => {
    const user = requireUser(ctx);
    if (user) send(ctx.res, 200, apps(ctx).filter((a) => a.userId === user.id).map(listOut));
  });
  router.route('GET', '/api/community-apps/:id', (ctx) => {
    const a = found(ctx);
    if (a) send(ctx.res, 200, detailOut(a));
  });
  router.route('GET', '/api/community-apps/:id/versions', (ctx) => {
    const a = found(ctx);
    if (a) send(ctx.res, 200, a.versions.slice().reverse().map(versionOut));
  });
  router.route('GET', '/api/community-apps/:id/comments', (ctx) => {
    const a = found(ctx);
    if (!a) return;
    const list = a.comments.map((cm) => commentOut(cm, userOf(ctx.req), 'username'));
    send(ctx.res, 200, a.plainComments ? list : { comments: list, total: list.length });
  });
  for (const kind of ['icon', 'cover']) {
    router.route('GET', `/api/community-apps/:id/${kind}`, (ctx) => {
      const a = appOf(ctx);
      if (!a || !a[kind]) return send(ctx.res, 404, { error: 'Yok' });
      send(ctx.res, 200, a[kind], { 'content-type': 'image/png' });
    });
    router.route('POST', `/api/community-apps/:id/${kind}`, (ctx) => {
      const a = ownEntry(ctx, apps(ctx), ctx.params.id);
      if (!a) return;
      const { file } = form(ctx);
      if (!file) return send(ctx.res, 400, { error: 'Dosya gerekli' });
      a[kind] = file.data;
      send(ctx.res, 200, { ok: true });
    });
  }
  router.route('GET', '/api/community-apps/media/:mediaId/serve', (ctx) => {
    const m = apps(ctx).flatMap((a) => a.media).find((x) => x.id === Number(ctx.params.mediaId));
    if (!m) return send(ctx.res, 404, { error: 'Yok' });
    sendRange(ctx, m.data, m.type);
  });
  router.route('POST', '/api/community-apps/:id/media', (ctx) => {
    const a = ownEntry(ctx, apps(ctx), ctx.params.id);
    if (!a) return;
    const { fields, file } = form(ctx);
    if (!file) return send(ctx.res, 400, { error: 'Dosya gerekli' });
    const mediaType = fields.mediaType === 'video' ? 'video' : 'screenshot';
    const m = { id: c(ctx).nextId++, mediaType, data: file.data, type: mediaType === 'video' ? 'video/webm' : 'image/png' };
    a.media.push(m);
    send(ctx.res, 200, { id: m.id, mediaType });
  });
  router.route('POST', '/api/community-apps', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const b = appBody(ctx.json() || {});
    if (!String(b.name || '').trim()) return send(ctx.res, 400, { error: 'İsim gerekli' });
    const a = {
      id: c(ctx).nextId++, shortDescription: '', description: '', categoryId: null, repoUrl: '', websiteUrl: '', ...b, userId: user.id,
      downloadCount: 0, createdAt: new Date().toISOString(), icon: null, cover: null, media: [], versions: [], comments: [],
    };
    apps(ctx).push(a);
    send(ctx.res, 200, detailOut(a));
  });
  router.route('PUT', '/api/community-apps/:id', (ctx) => {
    const a = ownEntry(ctx, apps(ctx), ctx.params.id);
    if (!a) return;
    Object.assign(a, appBody(ctx.json() || {}));
    send(ctx.res, 200, detailOut(a));
  });
  // Deleting an app takes its versions, files and media with it.
  router.route('DELETE', '/api/community-apps/:id', (ctx) => {
    const a = ownEntry(ctx, apps(ctx), ctx.params.id);
    if (!a) return;
    c(ctx).apps = apps(ctx).filter((x) => x !== a);
    send(ctx.res, 204, '');
  });
  router.route('POST', '/api/community-apps/:id/versions', (ctx) => {
    const a = ownEntry(ctx, apps(ctx), ctx.params.id);
    if (!a) return;
    const b = ctx.json() || {};
    if (!String(b.version || '').trim()) return send(ctx.res, 400, { error: 'Sürüm gerekli' });
    const v = { id: c(ctx).nextId++, version: String(b.version), changelog: String(b.changelog || ''), createdAt: new Date().toISOString(), files: [] };
    a.versions.push(v);
    send(ctx.res, 200, versionOut(v));
  });
  router.route('DELETE', '/api/community-apps/:id/versions/:versionId', (ctx) => {
    const a = ownEntry(ctx, apps(ctx), ctx.params.id);
    if (!a) return;
    a.versions = a.versions.filter((v) => v.id !== Number(ctx.params.versionId));
    send(ctx.res, 204, '');
  });
  router.route('POST', '/api/community-apps/versions/:versionId/files', (ctx) => {
    const hit = allVersions(ctx).find(({ v }) => v.id === Number(ctx.params.versionId));
    if (!hit) return requireUser(ctx) && send(ctx.res, 404, { error: 'Sürüm bulunamadı' });
    if (!ownEntry(ctx, apps(ctx), hit.a.id)) return;
    const { fields, file } = form(ctx);
    if (!file) return send(ctx.res, 400, { error: 'Dosya gerekli' });
    const f = { id: c(ctx).nextId++, fileName: file.name, data: file.data, fileType: fields.fileType || 'archive', ...(fields.platform ? { platform: fields.platform } : {}) };
    hit.v.files.push(f);
    send(ctx.res, 200, { id: f.id });
  });
  router.route('DELETE', '/api/community-apps/files/:fileId', (ctx) => {
    const hit = allFiles(ctx).find(({ f }) => f.id === Number(ctx.params.fileId));
    if (!hit) return requireUser(ctx) && send(ctx.res, 404, { error: 'Dosya bulunamadı' });
    if (!ownEntry(ctx, apps(ctx), hit.a.id)) return;
    hit.v.files = hit.v.files.filter((f) => f !== hit.f);
    send(ctx.res, 204, '');
  });
  router.route('GET', '/api/community-apps/files/:fileId/download', (ctx) => {
    const hit = allFiles(ctx).find(({ f }) => f.id === Number(ctx.params.fileId));
    if (!hit) return send(ctx.res, 404, { error: 'Dosya bulunamadı' });
    if (!ctx.req.headers.range) hit.a.downloadCount += 1;
    sendRange(ctx, hit.f.data, 'application/octet-stream');
  });
  router.route('POST', '/api/community-apps/:id/comments', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const a = found(ctx);
    if (!a) return;
    const b = ctx.json() || {};
    const text = String(b.comment || '').trim();
    if (!text) return send(ctx.res, 400, { error: 'Yorum boş olamaz' });
    const rating = Number(b.rating);
    const cm = { id: c(ctx).nextId++, userId: user.id, comment: text, likers: new Set(), createdAt: new Date().toISOString(), ...(rating >= 1 && rating <= 5 ? { rating } : {}) };
    a.comments.unshift(cm);
    send(ctx.res, 200, commentOut(cm, user, 'username'));
  });
  likeRoute('/api/community-apps/comments/:commentId/like', (ctx) => apps(ctx));
};
