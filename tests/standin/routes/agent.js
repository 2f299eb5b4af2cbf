'use strict';
// The device-agent area: job results, saved connections and device records,
// kept per caller (ownerKey in lib/session.js: the user a token names, else
// the token itself) so that tests running side by side stay apart. On the
// notification hub the page registers this computer's agent with
// RegisterAgentDevice(deviceId, deviceKey), the keys of its sync device.
// Test controls: PUT /__test/agent/connections/:id {status?, body?, raw?} sets
// what GET /api/connections/:id answers; GET /__test/agent/:token lists the
// results and device records received with that token.
const { send } = require('../lib/http');
const { ownerKey, tokenOf: requestToken } = require('../lib/session');

const tokenOf = (ctx) => requestToken(ctx.req);

const area = (ctx, token) => {
  const all = ctx.state.agent;
  const key = ownerKey(ctx.state, token);
  if (!all.has(key)) all.set(key, { results: [], devices: [], connections: new Map() });
  return all.get(key);
};

module.exports = (router) => {
  router.onReset((state) => {
    state.agent = new Map();
  });

  router.hub('notifications').on('RegisterAgentDevice', ({ connection, user, arguments: [deviceId, deviceKey], state }) => {
    const d = user && state.sync.devices.find((x) => x.id === Number(deviceId) && x.userId === user.id);
    if (!d || d.key !== deviceKey || d.status === 'revoked') throw new Error('device_revoked_or_unknown');
    connection.data.agentDevice = d.id;
    return null;
  });

  router.route('PUT', '/__test/agent/:token/connections/:id', (ctx) => {
    area(ctx, ctx.params.token).connections.set(ctx.params.id, ctx.json());
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/__test/agent/:token', (ctx) => {
    const a = area(ctx, ctx.params.token);
    send(ctx.res, 200, { results: a.results, devices: a.devices });
  });

  router.route('POST', '/api/device-agent/jobs/:id/result', (ctx) => {
    area(ctx, tokenOf(ctx)).results.push({ jobId: ctx.params.id, body: ctx.json() });
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/api/connections/:id', (ctx) => {
    const c = area(ctx, tokenOf(ctx)).connections.get(ctx.params.id);
    if (!c) return send(ctx.res, 404, { error: 'Not found' });
    if (c.raw !== undefined) {
      ctx.res.writeHead(c.status || 200, { 'content-type': 'application/json' });
      return ctx.res.end(c.raw);
    }
    send(ctx.res, c.status || 200, c.body);
  });

  router.route('PUT', '/api/device-agent/devices/:id', (ctx) => {
    const a = area(ctx, tokenOf(ctx));
    const body = ctx.json();
    a.devices.push({ id: ctx.params.id, body });
    if (body && body.answer) {
      ctx.res.writeHead(body.answer.status, { 'content-type': 'application/json' });
      return ctx.res.end(body.answer.raw);
    }
    send(ctx.res, 200, { id: Number(ctx.params.id), ...body });
  });
};
