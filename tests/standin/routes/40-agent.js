'use strict';
// The device-agent area: job results, saved connections and device records,
// kept per bearer token so that tests running side by side stay apart.
// Test controls: PUT /__test/agent/connections/:id {status?, body?, raw?} sets
// what GET /api/connections/:id answers (else it answers the caller's saved
// record); GET /__test/agent/:token lists the results and device records
// received with that token.
const { send } = require('../router');
const { savedConnection } = require('./connections');

const tokenOf = (ctx) => {
  const m = /^Bearer (.*)$/.exec(ctx.req.headers.authorization || '');
  return m ? m[1] : '';
};

const area = (ctx, token) => {
  const all = ctx.state.agent;
  if (!all.has(token)) all.set(token, { results: [], devices: [], connections: new Map() });
  return all.get(token);
};

module.exports = (router) => {
  router.onReset((state) => {
    state.agent = new Map();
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
    if (!c) {
      const saved = savedConnection(ctx, ctx.params.id);
      return saved ? send(ctx.res, 200, saved) : send(ctx.res, 404, { error: 'Not found' });
    }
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
