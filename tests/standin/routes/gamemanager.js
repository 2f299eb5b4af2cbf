'use strict';
// Game projects: owner, members with rights among the owner's friends, one
// API key each, versions per platform, error codes, warnings, maintenance,
// and the public game endpoints read with the key. Seeded: the demo's
// "Uzay Macerası" with "mert" (admin) and "zeynep" (maintainer without
// rights), and "Kare Kaçış" of "ayse" that the demo joined as maintainer.
// Members come from the owner's friends: the friendships of the friends area,
// and here mert and zeynep as the demo's, kept apart so that the friends
// screens keep their own seeds.
const crypto = require('crypto');
const { send } = require('../lib/http');
const { ACCOUNTS, requireUser } = require('../lib/session');

const FLAGS = [
  'canViewVersions', 'canEditVersions', 'canAddVersions', 'canViewErrors', 'canEditErrors', 'canAddErrors',
  'canViewWarnings', 'canEditWarnings', 'canAddWarnings', 'canViewMaintenance', 'canEditMaintenance',
  'canViewLanguages', 'canEditLanguages', 'canViewPlatforms', 'canEditPlatforms', 'canUseApiTester',
];
const newKey = () => crypto.randomBytes(20).toString('hex');
const flagsOf = (b, on = false) => Object.fromEntries(FLAGS.map((f) => [f, b ? Boolean(b[f]) : on]));
const nameOf = (id) => (ACCOUNTS.find((a) => a.id === id) || {}).username || null;
const now = () => new Date().toISOString();

function seed(g) {
  const at = '2026-01-10T09:00:00Z';
  const own = {
    id: g.nextId++, ownerId: 1, name: 'Uzay Macerası', description: 'Çok oyunculu uzay oyunu', domain: 'play.example.com', isActive: true,
    apiKey: newKey(), languages: ['tr', 'en'], platforms: ['android', 'ios', 'windows'], createdAt: at, members: [], versions: [], errors: [], warnings: [],
    maintenance: { isEnabled: false, messages: { tr: { title: 'Bakım', description: 'Tahmini bitiş {eta}' } }, variables: { eta: '18:00' }, defaultLanguage: 'tr', bypassIps: ['127.0.0.2'], note: 'ekstra alan' },
  };
  own.members.push({ id: g.nextId++, userId: 4, role: 'admin', invitedAt: at, ...flagsOf(null, false) });
  own.members.push({ id: g.nextId++, userId: 5, role: 'maintainer', invitedAt: at, ...flagsOf(null, false) });
  own.versions.push({ id: g.nextId++, platform: 'android', updatedAt: at, versions: [{ version: '1.0.0', domain: '', isDomain: true, port: 7777, lang: 'tr', description: '' }, { version: '1.1.0', domain: 'eu1.example.com', isDomain: true, port: 7778, lang: 'en', description: 'AB sunucusu' }] });
  own.versions.push({ id: g.nextId++, platform: 'windows', updatedAt: at, versions: [{ version: '2.0.0', domain: '10.0.0.5', isDomain: false, port: 9000, lang: 'tr', description: '' }] });
  own.errors.push({ id: g.nextId++, code: 'AUTH_FAILED', isActive: true, messages: { tr: { title: 'Giriş başarısız', description: 'Tekrar dene' }, en: { title: 'Login failed', description: '' } }, platforms: null, defaultLanguage: 'tr' });
  own.errors.push({ id: g.nextId++, code: 'E_TOKEN', isActive: true, messages: { tr: { title: 'Auth hatası', description: '' } }, platforms: ['android'], defaultLanguage: 'tr' });
  own.warnings.push({ id: g.nextId++, title: 'Sunucu bakımı', severity: 'info', isActive: true, messages: { tr: { title: 'Bakım yarın', description: '' } }, platforms: null, defaultLanguage: 'tr' });
  own.warnings.push({ id: g.nextId++, title: 'Eski duyuru', severity: 'critical', isActive: false, messages: { tr: { title: 'Eski', description: '' } }, platforms: ['ios'], defaultLanguage: 'tr' });
  g.projects.push(own);
  const joined = {
    id: g.nextId++, ownerId: 2, name: 'Kare Kaçış', description: 'Bulmaca oyunu', domain: 'kare.example.com', isActive: true, apiKey: newKey(),
    languages: ['en'], platforms: ['web'], createdAt: at, members: [], versions: [], errors: [], warnings: [], maintenance: null,
  };
  joined.members.push({ id: g.nextId++, userId: 1, role: 'maintainer', invitedAt: at, ...flagsOf(null, false), canViewVersions: true, canViewErrors: true });
  g.projects.push(joined);
}

module.exports = (router) => {
  router.onReset((state) => {
    state.gamemanager = { projects: [], nextId: 1, friends: [[1, 4], [1, 5]] };
    seed(state.gamemanager);
  });
  const g = (ctx) => ctx.state.gamemanager;
  const isFriend = (ctx, a, b) =>
    [...ctx.state.friends.pairs.map((p) => p.users), ...g(ctx).friends].some((users) => users.includes(a) && users.includes(b));
  const memberOf = (p, userId) => p.members.find((m) => m.userId === userId);
  // The caller's rights on a project: everything for the owner and admins.
  const rightsOf = (p, userId) => {
    if (p.ownerId === userId) return { role: 'owner', isOwner: true, ...flagsOf(null, true), canAddMembers: true };
    const m = memberOf(p, userId);
    if (!m) return null;
    if (m.role === 'admin') return { role: 'admin', isOwner: false, ...flagsOf(null, true), canAddMembers: true };
    return { role: m.role, isOwner: false, ...flagsOf(m), canAddMembers: false };
  };
  const projectOut = (p, rights) => ({
    id: p.id, name: p.name, description: p.description, domain: p.domain, isActive: p.isActive, apiKey: p.apiKey,
    languages: p.languages, platforms: p.platforms, createdAt: p.createdAt, versionCount: p.versions.length, errorCount: p.errors.length,
    memberCount: p.members.length, maintenanceEnabled: Boolean(p.maintenance && p.maintenance.isEnabled), ...rights,
  });
  const ok = (ctx, data, status = 200) => send(ctx.res, status, { success: true, data });
  const fail = (ctx, status, error) => send(ctx.res, status, { success: false, error });

  // Runs `fn(project, rights, user)` when the caller may `right` on the project.
  function guarded(method, path, right, fn) {
    router.route(method, `/api/gamemanager/projects/:id${path}`, (ctx) => {
      const user = requireUser(ctx);
      if (!user) return;
      const p = g(ctx).projects.find((x) => x.id === Number(ctx.params.id));
      const rights = p && rightsOf(p, user.id);
      if (!rights) return fail(ctx, 404, 'Proje bulunamadı');
      const allowed = right === null || (right === 'owner' ? rights.isOwner : right === 'admin' ? rights.isOwner || rights.role === 'admin' : rights[right]);
      if (!allowed) return fail(ctx, 403, 'Bu işlem için yetkin yok');
      fn(ctx, p, rights, user);
    });
  }

  router.route('GET', '/api/gamemanager/projects', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    ok(ctx, g(ctx).projects.map((p) => [p, rightsOf(p, user.id)]).filter(([, r]) => r).map(([p, r]) => projectOut(p, r)));
  });
  router.route('POST', '/api/gamemanager/projects', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const b = ctx.json() || {};
    if (!String(b.name || '').trim()) return fail(ctx, 400, 'Proje adı gerekli');
    const p = {
      id: g(ctx).nextId++, ownerId: user.id, name: String(b.name), description: b.description || '', domain: b.domain || '', isActive: true,
      apiKey: newKey(), languages: ['tr'], platforms: ['android'], createdAt: now(), members: [], versions: [], errors: [], warnings: [], maintenance: null,
    };
    g(ctx).projects.push(p);
    ok(ctx, projectOut(p, rightsOf(p, user.id)));
  });
  guarded('GET', '', null, (ctx, p, r) => ok(ctx, projectOut(p, r)));
  guarded('PUT', '', 'admin', (ctx, p, r) => {
    const b = ctx.json() || {};
    if ('name' in b && !String(b.name).trim()) return fail(ctx, 400, 'Proje adı gerekli');
    for (const k of ['name', 'description', 'domain']) if (k in b) p[k] = String(b[k] ?? '');
    if ('isActive' in b) p.isActive = Boolean(b.isActive);
    ok(ctx, projectOut(p, r));
  });
  guarded('DELETE', '', 'owner', (ctx, p) => {
    g(ctx).projects = g(ctx).projects.filter((x) => x !== p);
    ok(ctx, null);
  });
  guarded('POST', '/regenerate-key', 'owner', (ctx, p) => {
    p.apiKey = newKey();
    ok(ctx, { apiKey: p.apiKey });
  });
  for (const [field, right] of [['languages', 'canEditLanguages'], ['platforms', 'canEditPlatforms']]) {
    guarded('PUT', `/${field}`, right, (ctx, p, r) => {
      const list = (ctx.json() || {})[field];
      if (!Array.isArray(list) || !list.length) return fail(ctx, 400, 'En az bir kayıt gerekli');
      p[field] = list.map(String);
      ok(ctx, projectOut(p, r));
    });
  }

  // ---- members ----
  const memberOut = (m) => ({ id: m.id, userId: m.userId, username: nameOf(m.userId), avatarFileId: null, role: m.role, invitedAt: m.invitedAt, ...flagsOf(m) });
  guarded('GET', '/members', null, (ctx, p) => ok(ctx, p.members.map(memberOut)));
  guarded('GET', '/available-friends', 'canAddMembers', (ctx, p) => {
    const q = (ctx.url.searchParams.get('search') || '').toLowerCase();
    const list = ACCOUNTS.filter((a) => a.id !== p.ownerId && isFriend(ctx, p.ownerId, a.id) && !memberOf(p, a.id))
      .filter((a) => !q || a.username.toLowerCase().includes(q))
      .map((a) => ({ userId: a.id, username: a.username, avatarFileId: null }));
    ok(ctx, list);
  });
  const roleOf = (b) => (b.role === 'admin' ? 'admin' : 'maintainer');
  guarded('POST', '/members', 'canAddMembers', (ctx, p) => {
    const b = ctx.json() || {};
    const userId = Number(b.userId);
    if (!isFriend(ctx, p.ownerId, userId) || memberOf(p, userId) || userId === p.ownerId) return fail(ctx, 400, 'Bu kullanıcı eklenemez');
    const m = { id: g(ctx).nextId++, userId, role: roleOf(b), invitedAt: now(), ...flagsOf(b) };
    p.members.push(m);
    ok(ctx, memberOut(m));
  });
  guarded('PUT', '/members/:memberId', 'canAddMembers', (ctx, p) => {
    const m = p.members.find((x) => x.id === Number(ctx.params.memberId));
    if (!m) return fail(ctx, 404, 'Üye bulunamadı');
    const b = ctx.json() || {};
    Object.assign(m, { role: roleOf(b), ...flagsOf(b) });
    ok(ctx, memberOut(m));
  });
  guarded('DELETE', '/members/:memberId', 'canAddMembers', (ctx, p) => {
    p.members = p.members.filter((x) => x.id !== Number(ctx.params.memberId));
    ok(ctx, null);
  });

  require('../lib/gameContent')(router, { guarded, ok, fail, g, nextId: (ctx) => g(ctx).nextId++ });
};
