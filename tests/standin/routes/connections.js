'use strict';
// Saved connections ("/connections"): the signed-in caller's records
// {id, name, type, connectionData}, one list per type. The demo account has
// one of each type. Faults come through /__test/fault.
const { send } = require('../router');
const { accountOf } = require('./10-auth');

const TYPES = ['ssh', 'database', 'redis'];
const shown = ({ id, name, type, connectionData }) => ({ id, name, type, connectionData });

const DEMO = [
  { name: 'demo@127.0.0.1', type: 'ssh', connectionData: { host: '127.0.0.1', port: 22, username: 'demo' } },
  {
    name: 'demo@127.0.0.1',
    type: 'database',
    connectionData: { dbType: 'postgresql', host: '127.0.0.1', port: 5432, database: 'demo', username: 'demo' },
  },
  { name: '127.0.0.1:6379', type: 'redis', connectionData: { host: '127.0.0.1', port: 6379, db: 0 } },
];

// The record `id` of the account behind the request, or null.
function connectionOf(ctx, id) {
  const a = accountOf(ctx);
  return (a && ctx.state.connections.records.find((r) => r.userId === a.id && String(r.id) === String(id))) || null;
}

module.exports = (router) => {
  router.onReset((state) => {
    state.connections = { records: DEMO.map((r, i) => ({ id: i + 1, userId: 1, ...r })), nextId: DEMO.length + 1 };
  });

  const signedIn = (handler) => (ctx) => {
    const a = accountOf(ctx);
    if (!a) return send(ctx.res, 401, { error: 'Oturum gerekli' });
    return handler(ctx, a, ctx.state.connections);
  };

  router.route('GET', '/api/connections/type/:type', signedIn((ctx, a, c) => {
    send(ctx.res, 200, c.records.filter((r) => r.userId === a.id && r.type === ctx.params.type).map(shown));
  }));

  router.route('POST', '/api/connections', signedIn((ctx, a, c) => {
    const { type, name, connectionData } = ctx.json() || {};
    if (!TYPES.includes(type) || !name || !connectionData || typeof connectionData !== 'object') {
      return send(ctx.res, 400, { error: 'Geçersiz bağlantı' });
    }
    const record = { id: c.nextId++, userId: a.id, name, type, connectionData };
    c.records.push(record);
    send(ctx.res, 201, shown(record));
  }));

  router.route('DELETE', '/api/connections/:id', signedIn((ctx, a, c) => {
    const record = connectionOf(ctx, ctx.params.id);
    if (!record) return send(ctx.res, 404, { error: 'Bağlantı bulunamadı' });
    c.records = c.records.filter((r) => r !== record);
    send(ctx.res, 200, { ok: true });
  }));
};
// The caller's saved record `id` as the platform shows it, or null.
module.exports.savedConnection = (ctx, id) => {
  const record = connectionOf(ctx, id);
  return record && shown(record);
};
