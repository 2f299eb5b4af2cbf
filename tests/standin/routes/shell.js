'use strict';
// What the page's shell reads without a screen of its own: module switches,
// notifications, the update check and manifest. Test controls: POST /__test/modules {disabled, message},
// POST /__test/updates {check, latest}, POST /__test/notifications [items].
const { send } = require('../lib/http');
const { requireUser } = require('../lib/session');

module.exports = (router) => {
  router.onReset((state) => {
    state.modules = { disabled: [], message: null, updatedAt: null };
    state.updates = { check: { updateAvailable: false }, latest: null };
    state.notifications = [];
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
    if (!requireUser(ctx)) return;
    const items = ctx.state.notifications;
    send(ctx.res, 200, { items, unreadCount: items.filter((n) => !n.readAt).length, nextBefore: null });
  });
  router.route('POST', '/api/notifications/read-all', (ctx) => {
    if (!requireUser(ctx)) return;
    for (const n of ctx.state.notifications) n.readAt = n.readAt || new Date().toISOString();
    send(ctx.res, 204, '');
  });
  router.route('POST', '/api/notifications/:id/read', (ctx) => {
    if (!requireUser(ctx)) return;
    const n = ctx.state.notifications.find((x) => String(x.id) === ctx.params.id);
    if (n) n.readAt = new Date().toISOString();
    send(ctx.res, 204, '');
  });
  router.route('DELETE', '/api/notifications/:id', (ctx) => {
    if (!requireUser(ctx)) return;
    ctx.state.notifications = ctx.state.notifications.filter((x) => String(x.id) !== ctx.params.id);
    send(ctx.res, 204, '');
  });
  router.route('DELETE', '/api/notifications', (ctx) => {
    if (!requireUser(ctx)) return;
    ctx.state.notifications = [];
    send(ctx.res, 204, '');
  });
};
