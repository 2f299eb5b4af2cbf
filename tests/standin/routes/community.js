'use strict';
// Community scripts (/api/community) and apps (/api/community-apps). Entries
// seeded by "ayse" and "yeni": every file kind the screens treat apart, texts
// at the copy limit, hostile HTML and Markdown. Search is case-insensitive;
// writes need a signed-in caller and, on entries, their owner (403 else).
// Icons, covers and media are served without a token.
const { send } = require('../lib/http');
const { parts } = require('../lib/multipart');
const { ACCOUNTS, requireUser, userOf } = require('../lib/session');
const { PNG, zipOf, sendRange, typeOf } = require('../lib/files');

const MIB = 1024 * 1024;
const CATEGORIES = [
  { value: 'script', label: 'Script' },
  { value: 'config', label: 'Config' },
  { value: 'tool', label: 'Araç' },
  { value: 'game', label: 'Oyun' },
  { value: 'web', label: 'Web' },
  { value: 'bot', label: 'Bot' },
  { value: 'other', label: 'Diğer' },
];
const APP_CATEGORIES = [{ id: 1, name: 'Geliştirici' }, { id: 2, name: 'Oyun' }, { id: 3, name: 'Araç' }];
const HOSTILE_MD = [
  '# Zararsız başlık',
  'İzinli <b>kalın</b> yazı',
  '',
  '<script>window.__pwned = 1</script>',
  '<iframe src="https://example.com"></iframe>',
  '<img src=x onerror="window.__pwned = 2">',
  '[tıkla](javascript:window.__pwned=3)',
  '',
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
  '',
  '- [x] bitti',
  '- [ ] kaldı',
  '',
  '~~eski~~ satır',
  'ikinci satır',
].join('\n');

const nameOf = (id) => (ACCOUNTS.find((a) => a.id === id) || {}).username || null;

function seedScripts(c) {
  const at = (i) => new Date(Date.UTC(2026, 0, 1 + i)).toISOString();
  const files = [
    ['Yedekleme betiği', 'yedek.sh', '#!/bin/sh\ntar czf yedek.tar.gz ~/belgeler\n', 'script'],
    ['Notlar', 'notes.TXT', 'ilk satır\nikinci satır\n', 'other'],
    ['Logo', 'logo.png', PNG, 'web'],
    ['Vektör', 'vektor.svg', '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><script>window.__pwned=4</script><circle cx="20" cy="20" r="18" fill="teal"/></svg>', 'web'],
    ['Arşiv', 'paket.zip', zipOf([{ name: 'b/' }, { name: 'a.txt', text: 'a' }, { name: 'b/c.txt', text: 'cc' }]), 'tool'],
    ['Tam yedek', 'backup.tar.gz', 'not really gzip', 'tool'],
    ['Kabuk ayarı', '.bashrc', 'alias ll="ls -l"\n', 'config'],
    ['Sınırda metin', 'sinir.txt', 'a'.repeat(2 * MIB), 'other'],
    ['Sınırı aşan metin', 'fazla.txt', 'b'.repeat(2 * MIB + 1), 'other'],
    ['Uzun metin', 'uzun.txt', 'c'.repeat(60000), 'other'],
    ['<b>Kalın</b> <img src=x onerror="window.__pwned=5">', 'html.json', '{"a": 1}', 'bot'],
  ];
  const likes = [0, 3, 3];
  files.forEach(([title, fileName, body, category], i) => {
    const data = Buffer.isBuffer(body) ? body : Buffer.from(body);
    const userId = i % 2 ? 3 : 2;
    const comments =
      i === 0
        ? likes.map((n, k) => ({ id: c.nextId++, userId: 3, comment: k ? `Yorum ${k}` : '<script>window.__pwned=6</script>', likers: new Set(Array.from({ length: n }, (_, j) => 100 + j)), createdAt: at(k) }))
        : [];
    c.scripts.push({ id: c.nextId++, title, description: i === 0 ? '<i>html</i> açıklama' : '', category, fileName, data, userId, downloadCount: i, createdAt: at(i), comments });
  });
  for (let i = 0; i < 35; i += 1) {
    c.scripts.push({ id: c.nextId++, title: `Araç ${i + 1}`, description: `Sıradan araç ${i + 1}`, category: 'tool', fileName: `arac${i + 1}.py`, data: Buffer.from(`print(${i})\n`), userId: 2, downloadCount: 0, createdAt: at(20 + i), comments: [] });
  }
}

function seedApps(c) {
  const app = {
    id: c.nextId++, name: 'Omni Notlar', shortDescription: 'Not tutma uygulaması', description: HOSTILE_MD, categoryId: 1,
    userId: 2, repoUrl: 'javascript:alert(1)', websiteUrl: '', downloadCount: 12, createdAt: '2026-02-01T10:00:00Z',
    icon: PNG, cover: PNG, media: [], versions: [], comments: [],
  };
  app.media.push({ id: c.nextId++, mediaType: 'screenshot', data: PNG, type: 'image/png' });
  app.media.push({ id: c.nextId++, mediaType: 'video', data: Buffer.from('not a real video'), type: 'video/webm' });
  const version = { id: c.nextId++, version: '1.2.0', changelog: '- düzeltmeler\n- **yeni** tema', createdAt: '2026-03-01T10:00:00Z', files: [] };
  version.files.push({ id: c.nextId++, fileName: 'omni-notlar.AppImage', fileType: 'installer', platform: 'linux', data: Buffer.from('linux build\n') });
  version.files.push({ id: c.nextId++, fileName: 'omni-notlar.zip', fileType: 'archive', data: zipOf([{ name: 'notlar/' }]) });
  app.versions.push(version);
  for (let i = 0; i < 20; i += 1) {
    const rating = i < 9 ? 2 : 1; // 9 × 2 + 11 × 1 = 29
    app.comments.push({ id: c.nextId++, userId: 3, rating, comment: i ? `Puan ${rating}` : '<img src=x onerror="window.__pwned=7">', likers: new Set(), createdAt: '2026-03-02T10:00:00Z' });
  }
  c.apps.push(app);
  c.apps.push({
    id: c.nextId++, name: 'Kare Oyunu', shortDescription: '', description: '', categoryId: 2, userId: 3, repoUrl: 'https://example.com/kare',
    websiteUrl: '', downloadCount: 40, createdAt: '2026-02-05T10:00:00Z', icon: null, cover: null, media: [], versions: [], comments: [], plainComments: true,
  });
  for (let i = 0; i < 22; i += 1) {
    c.apps.push({ id: c.nextId++, name: `Araç ${i + 1}`, shortDescription: `Küçük araç ${i + 1}`, description: '', categoryId: 3, userId: 2, repoUrl: '', websiteUrl: '', downloadCount: i, createdAt: new Date(Date.UTC(2026, 0, 1 + i)).toISOString(), icon: null, cover: null, media: [], versions: [], comments: [] });
  }
}

const includes = (text, search) => String(text || '').toLowerCase().includes(search.toLowerCase());
const commentOut = (cm, me, nameKey) => ({
  id: cm.id, [nameKey]: nameOf(cm.userId), createdAt: cm.createdAt, comment: cm.comment,
  likeCount: cm.likers.size, isLiked: Boolean(me && cm.likers.has(me.id)), ...(cm.rating ? { rating: cm.rating } : {}),
});

module.exports = (router) => {
  router.onReset((state) => {
    state.community = { scripts: [], apps: [], nextId: 1 };
    seedScripts(state.community);
    seedApps(state.community);
  });
  const c = (ctx) => ctx.state.community;
  const form = (ctx) => {
    const got = parts(ctx.req.headers['content-type'], ctx.body) || [];
    const fields = {};
    let file = null;
    for (const p of got) {
      if (p.filename !== null) file = { name: p.filename, data: p.data, type: p.contentType || 'application/octet-stream' };
      else fields[p.name] = p.data.toString('utf8');
    }
    return { fields, file };
  };
  // The entry when the caller owns it; answers 401, 404 or 403 else.
  const ownEntry = (ctx, list, id) => {
    const user = requireUser(ctx);
    if (!user) return null;
    const entry = list.find((e) => e.id === Number(id));
    if (!entry) return send(ctx.res, 404, { error: 'Bulunamadı' }) && null;
    if (entry.userId !== user.id) return send(ctx.res, 403, { error: 'Bu kayıt senin değil' }) && null;
    return entry;
  };
  const likeRoute = (path, all) =>
    router.route('POST', path, (ctx) => {
      const user = requireUser(ctx);
      if (!user) return;
      const cm = all(ctx).flatMap((e) => e.comments).find((x) => x.id === Number(ctx.params.commentId));
      if (!cm) return send(ctx.res, 404, { error: 'Yorum bulunamadı' });
      if (cm.likers.has(user.id)) cm.likers.delete(user.id);
      else cm.likers.add(user.id);
      send(ctx.res, 200, { liked: cm.likers.has(user.id), likeCount: cm.likers.size });
    });

  // ---- scripts ----
  const scriptOut = (s) => ({
    id: s.id, title: s.title, description: s.description, category: s.category, fileName: s.fileName, fileSize: s.data.length,
    downloadCount: s.downloadCount, commentCount: s.comments.length, authorName: nameOf(s.userId), createdAt: s.createdAt, userId: s.userId,
  });
  router.route('GET', '/api/community/categories', (ctx) => send(ctx.res, 200, CATEGORIES));
  router.route('GET', '/api/community', (ctx) => {
    const q = ctx.url.searchParams;
    const size = Math.max(1, Number(q.get('pageSize')) || 20);
    const page = Math.max(1, Number(q.get('page')) || 1);
    const search = q.get('search') || '';
    const found = c(ctx).scripts
      .filter((s) => !q.get('category') || s.category === q.get('category'))
      .filter((s) => !search || includes(s.title, search) || includes(s.description, search))
      .slice()
      .reverse();
    send(ctx.res, 200, { scripts: found.slice((page - 1) * size, page * size).map(scriptOut), total: found.length, totalPages: Math.max(1, Math.ceil(found.length / size)) });
  });
  router.route('GET', '/api/community/mine', (ctx) => {
    const user = requireUser(ctx);
    if (user) send(ctx.res, 200, c(ctx).scripts.filter((s) => s.userId === user.id).reverse().map(scriptOut));
  });
  const script = (ctx) => c(ctx).scripts.find((s) => s.id === Number(ctx.params.id));
  router.route('GET', '/api/community/:id', (ctx) => {
    const s = script(ctx);
    if (!s) return send(ctx.res, 404, { error: 'Script bulunamadı' });
    const me = userOf(ctx.req);
    send(ctx.res, 200, { ...scriptOut(s), comments: s.comments.map((cm) => commentOut(cm, me, 'authorName')) });
  });
  router.route('GET', '/api/community/:id/download', (ctx) => {
    const s = script(ctx);
    if (!s) return send(ctx.res, 404, { error: 'Script bulunamadı' });
    if (!ctx.req.headers.range) s.downloadCount += 1;
    sendRange(ctx, s.data, typeOf(s.fileName));
  });
  router.route('POST', '/api/community/:id/comments', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const s = script(ctx);
    if (!s) return send(ctx.res, 404, { error: 'Script bulunamadı' });
    const text = String((ctx.json() || {}).comment || '').trim();
    if (!text) return send(ctx.res, 400, { error: 'Yorum boş olamaz' });
    const cm = { id: c(ctx).nextId++, userId: user.id, comment: text, likers: new Set(), createdAt: new Date().toISOString() };
    s.comments.unshift(cm);
    send(ctx.res, 200, commentOut(cm, user, 'authorName'));
  });
  likeRoute('/api/community/comments/:commentId/like', (ctx) => c(ctx).scripts);
  router.route('POST', '/api/community', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const { fields, file } = form(ctx);
    if (!file) return send(ctx.res, 400, { error: 'Dosya gerekli' });
    if (!String(fields.title || '').trim()) return send(ctx.res, 400, { error: 'Başlık gerekli' });
    const s = {
      id: c(ctx).nextId++, title: fields.title, description: fields.description || '', category: fields.category || 'other',
      fileName: file.name, data: file.data, userId: user.id, downloadCount: 0, createdAt: new Date().toISOString(), comments: [],
    };
    c(ctx).scripts.push(s);
    send(ctx.res, 200, scriptOut(s));
  });
  router.route('PUT', '/api/community/:id', (ctx) => {
    const s = ownEntry(ctx, c(ctx).scripts, ctx.params.id);
    if (!s) return;
    const { fields, file } = form(ctx);
    for (const k of ['title', 'description', 'category']) if (k in fields) s[k] = fields[k];
    if (file) Object.assign(s, { fileName: file.name, data: file.data });
    send(ctx.res, 200, scriptOut(s));
  });
  router.route('DELETE', '/api/community/:id', (ctx) => {
    const s = ownEntry(ctx, c(ctx).scripts, ctx.params.id);
    if (!s) return;
    c(ctx).scripts = c(ctx).scripts.filter((x) => x !== s);
    send(ctx.res, 204, '');
  });

  require('../lib/communityApps')(router, { c, form, ownEntry, likeRoute, commentOut, nameOf, APP_CATEGORIES });
};
