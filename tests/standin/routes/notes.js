'use strict';
// Notes: each user's list, and the visit tracking of the notes screen.
const { send } = require('../lib/http');
const { requireUser } = require('../lib/session');
const demo = require('../lib/demo');

module.exports = (router) => {
  router.onReset((state, options) => {
    state.notes = { items: [], visits: [] };
    if (!options.demo) return;
    const at = new Date().toISOString();
    for (const n of demo.notes) {
      state.notes.items.push({ folderId: null, reminderCount: 0, createdAt: at, updatedAt: at, ...n, userId: demo.user });
    }
  });

  router.route('GET', '/api/notes', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    send(ctx.res, 200, ctx.state.notes.items.filter((n) => n.userId === user.id).map(({ userId, ...n }) => n));
  });

  for (const kind of ['visit', 'leave']) {
    router.route('POST', `/api/notes/${kind}`, (ctx) => {
      const user = requireUser(ctx);
      if (!user) return;
      ctx.state.notes.visits.push({ kind, userId: user.id });
      send(ctx.res, 204, '');
    });
  }
};
