'use strict';
// What the page's shell reads without a screen of its own: module switches,
// notifications, the update check and manifest, the top bar's search and
// visit tracking. Test controls: POST /__test/modules {disabled, message},
// POST /__test/updates {check, latest}, POST /__test/notifications [items].
const { send } = require('../router');
const { accountOf } = require('./10-auth');

const signedIn = (ctx) => {
  const a = accountOf(ctx);
  if (!a) send(ctx.res, 401, { error: 'Unauthorized' });
  return a;
};

module.exports = (router) => {
  router.onReset((state) => {
    state.modules = { disabled: [], message: null, updatedAt: null };
    state.updates = { check: { updateAvailable: false }, latest: null };
    state.notifications = [];
    state.visits = [];
    state.storageFiles = [
      { type: 'file', id: 11, fileId: 11, name: 'Notlar-özet.txt', contentType: 'text/plain', folderPath: '/Belgeler', parentFolderId: 4 },
      { type: 'folder', id: 4, name: 'Belgeler', parentFolderName: null, parentFolderId: null },
    ];
    state.sharedWithMe = [{ id: 7, ownerUsername: 'ayse', itemType: 'file', itemName: 'Sunum notları.pdf', fileId: 31 }];
  });

  router.route('POST', '/__test/modules', (ctx) => {
    ctx.state.modules = ctx.json();
    send(ctx.res, 200, { ok: true });
  });
  router.route('POST', '/__test/updates', (ctx) => {
    Object.assign(ctx.state.updates, ctx.json());
    send(ctx.res, 200, { ok: true });
  });
  router.route('POST', '/__test/notifications', (ctx) => {
    ctx.state.notifications = ctx.json();
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/api/app-modules', (ctx) => send(ctx.res, 200, ctx.state.modules));

  router.route('GET', '/api/app/updates/check', (ctx) => send(ctx.res, 200, ctx.state.updates.check));
  router.route('GET', '/updates/latest.json', (ctx) => {
    if (!ctx.state.updates.latest) return send(ctx.res, 204, '');
    send(ctx.res, 200, ctx.state.updates.latest);
  });

  router.route('GET', '/api/notifications', (ctx) => {
    if (!signedIn(ctx)) return;
    const items = ctx.state.notifications;
    send(ctx.res, 200, { items, unreadCount: items.filter((n) => !n.readAt).length, nextBefore: null });
  });
  router.route('POST', '/api/notifications/read-all', (ctx) => {
    if (!signedIn(ctx)) return;
    for (const n of ctx.state.notifications) n.readAt = n.readAt || new Date().toISOString();
    send(ctx.res, 204, '');
  });
  router.route('POST', '/api/notifications/:id/read', (ctx) => {
    if (!signedIn(ctx)) return;
    const n = ctx.state.notifications.find((x) => String(x.id) === ctx.params.id);
    if (n) n.readAt = new Date().toISOString();
    send(ctx.res, 204, '');
  });
  router.route('DELETE', '/api/notifications/:id', (ctx) => {
    if (!signedIn(ctx)) return;
    ctx.state.notifications = ctx.state.notifications.filter((x) => String(x.id) !== ctx.params.id);
    send(ctx.res, 204, '');
  });
  router.route('DELETE', '/api/notifications', (ctx) => {
    if (!signedIn(ctx)) return;
    ctx.state.notifications = [];
    send(ctx.res, 204, '');
  });

  router.route('GET', '/api/storage/search', (ctx) => {
    if (!signedIn(ctx)) return;
    const q = (ctx.url.searchParams.get('q') || '').toLocaleLowerCase('tr-TR');
    const limit = Number(ctx.url.searchParams.get('limit')) || 20;
    const results = ctx.state.storageFiles.filter((f) => f.name.toLocaleLowerCase('tr-TR').includes(q));
    send(ctx.res, 200, { results: results.slice(0, limit) });
  });
  router.route('GET', '/api/friend-shares/shared-with-me', (ctx) => {
    if (!signedIn(ctx)) return;
    send(ctx.res, 200, { shares: ctx.state.sharedWithMe });
  });

  for (const kind of ['visit', 'leave']) {
    router.route('POST', `/api/notes/${kind}`, (ctx) => {
      const a = signedIn(ctx);
      if (!a) return;
      ctx.state.visits.push({ kind, userId: a.id });
      send(ctx.res, 204, '');
    });
  }
};
