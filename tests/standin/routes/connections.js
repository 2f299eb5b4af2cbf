'use strict';
// Saved connections ("/connections"): the signed-in caller's records
// {id, name, type, connectionData}, one list per type; with --demo the demo
// account has one of each type (lib/demo.js). Faults come through /__test/fault.
const { send } = require('../lib/http');
const { requireUser, userOf } = require('../lib/session');
const demo = require('../lib/demo');

const TYPES = ['ssh', 'database', 'redis'];
const shown = ({ id, name, type, connectionData }) => ({ id, name, type, connectionData });

// The record `id` of the user behind the request, or null.
function recordOf(ctx, id) {
  const user = userOf(ctx.req);
  return (user && ctx.state.connections.records.find((r) => r.userId === user.id && String(r.id) === String(id))) || null;
}

module.exports = (router) => {
  router.onReset((state, options) => {
    const seeded = options.demo ? demo.connections.map((r, i) => ({ id: i + 1, userId: demo.user, ...r })) : [];
    state.connections = { records: seeded, nextId: seeded.length + 1 };
  });

  router.route('GET', '/api/connections/type/:type', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const mine = ctx.state.connections.records.filter((r) => r.userId === user.id && r.type === ctx.params.type);
    send(ctx.res, 200, mine.map(shown));
  });

  router.route('POST', '/api/connections', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const { type, name, connectionData } = ctx.json() || {};
    if (!TYPES.includes(type) || !name || !connectionData || typeof connectionData !== 'object') {
      return send(ctx.res, 400, { error: 'Geçersiz bağlantı' });
    }
    const c = ctx.state.connections;
    const record = { id: c.nextId++, userId: user.id, name, type, connectionData };
    c.records.push(record);
    send(ctx.res, 201, shown(record));
  });

  router.route('DELETE', '/api/connections/:id', (ctx) => {
    if (!requireUser(ctx)) return;
    const record = recordOf(ctx, ctx.params.id);
    if (!record) return send(ctx.res, 404, { error: 'Bağlantı bulunamadı' });
    const c = ctx.state.connections;
    c.records = c.records.filter((r) => r !== record);
    send(ctx.res, 200, { ok: true });
  });
};

// The caller's saved record `id` as the platform shows it, or null.
module.exports.savedConnection = (ctx, id) => {
  const record = recordOf(ctx, id);
  return record && shown(record);
};
