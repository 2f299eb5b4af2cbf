'use strict';
// The device-agent area: job results, saved connections and device records,
// kept per caller (ownerKey in lib/session.js: the user a token names, else
// the token itself) so that tests running side by side stay apart. On the
// notification hub the page registers this computer's agent with
// RegisterAgentDevice(deviceId, deviceKey), the keys of its sync device.
// Test controls: PUT /__test/agent/connections/:id {status?, body?, raw?} sets
// what GET /api/connections/:id answers (else it answers the caller's saved
// record); GET /__test/agent/:token lists the results and device records
// received with that token.
// The assistant's access per desktop device: GET /api/device-agent/devices
// lists the caller's sync devices plus devices a test seeded, each with its
// saved access; PUT /api/device-agent/devices/:id of such a device saves it,
// but a save that widens the access (on, all connections, a new connection)
// needs X-Sync-Device naming that device with its X-Sync-Key, else 403
// {error: "device_required"}; a PUT for any other id is recorded and echoed.
// POST /__test/agent/devices {user?, devices: [{deviceId, name, platform?,
// online?, lastSeenAt?, key?, enabled?, allowAll?, connectionIds?}]} seeds
// devices; POST /__test/agent/jobs {user?, deviceId, jobs: [job]} seeds jobs,
// which posted results update (user 1 unless given).
const { send } = require('../lib/http');
const { ownerKey, requireUser, userOf, tokenOf: requestToken } = require('../lib/session');
const { savedConnection } = require('./connections');

const tokenOf = (ctx) => requestToken(ctx.req);

const area = (ctx, token) => {
  const all = ctx.state.agent;
  const key = ownerKey(ctx.state, token);
  if (!all.has(key)) all.set(key, { results: [], devices: [], connections: new Map() });
  return all.get(key);
};

const NO_ACCESS = { enabled: false, allowAll: false, connectionIds: [] };

function widens(saved, body) {
  if (body.enabled && !saved.enabled) return true;
  if (body.allowAllConnections && !saved.allowAll) return true;
  const have = new Set(saved.connectionIds || []);
  return (body.connectionIds || []).some((id) => !have.has(id));
}

module.exports = (router) => {
  router.onReset((state) => {
    state.agent = new Map();
    state.agentAccess = { seeded: [], access: new Map(), jobs: [] };
  });

  const A = (ctx) => ctx.state.agentAccess;
  const online = (id) => [...router.hub('notifications').connections.values()].some((c) => c.data && c.data.agentDevice === id);
  // The caller's desktop devices: {deviceId, name, platform, key, userId, seeded}.
  function devicesOf(ctx, userId) {
    const synced = ctx.state.sync.devices
      .filter((d) => d.userId === userId && d.status !== 'revoked')
      .map((d) => ({ deviceId: d.id, name: d.name, platform: d.platform, key: d.key, userId, lastSeenAt: d.lastSeenAt || null }));
    return [...synced, ...A(ctx).seeded.filter((d) => d.userId === userId)];
  }
  const accessOf = (ctx, id) => A(ctx).access.get(id) || NO_ACCESS;
  const record = (ctx, d) => ({
    deviceId: d.deviceId,
    name: d.name,
    platform: d.platform || 'linux',
    online: d.online ?? online(d.deviceId),
    lastSeenAt: d.lastSeenAt ?? null,
    ...accessOf(ctx, d.deviceId),
  });

  router.route('POST', '/__test/agent/devices', (ctx) => {
    const b = ctx.json() || {};
    const userId = Number(b.user || 1);
    for (const d of b.devices || []) {
      A(ctx).seeded.push({ ...d, userId });
      A(ctx).access.set(d.deviceId, { enabled: Boolean(d.enabled), allowAll: Boolean(d.allowAll), connectionIds: d.connectionIds || [] });
    }
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/__test/agent/jobs', (ctx) => {
    const b = ctx.json() || {};
    for (const j of b.jobs || []) A(ctx).jobs.push({ createdAt: new Date().toISOString(), ...j, deviceId: b.deviceId, userId: Number(b.user || 1) });
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/api/device-agent/devices', (ctx) => {
    const user = requireUser(ctx);
    if (user) send(ctx.res, 200, devicesOf(ctx, user.id).map((d) => record(ctx, d)));
  });

  router.route('GET', '/api/device-agent/jobs', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const deviceId = Number(ctx.url.searchParams.get('deviceId'));
    const limit = Number(ctx.url.searchParams.get('limit')) || 50;
    const jobs = A(ctx).jobs.filter((j) => j.userId === user.id && j.deviceId === deviceId);
    send(ctx.res, 200, { items: jobs.slice(-limit).reverse().map(({ userId, ...j }) => j) });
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
    const body = ctx.json() || {};
    area(ctx, tokenOf(ctx)).results.push({ jobId: ctx.params.id, body });
    const job = A(ctx).jobs.find((j) => String(j.jobId ?? j.id) === ctx.params.id);
    if (job) Object.assign(job, { status: body.status || job.status }, body.error ? { error: body.error } : {});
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
    a.devices.push({ id: ctx.params.id, body, headers: { device: ctx.req.headers['x-sync-device'] ?? null, key: Boolean(ctx.req.headers['x-sync-key']) } });
    const user = userOf(ctx.req);
    const device = user && devicesOf(ctx, user.id).find((d) => String(d.deviceId) === ctx.params.id);
    if (device && body && !body.answer) {
      const fromDevice = ctx.req.headers['x-sync-device'] === String(device.deviceId) && device.key && ctx.req.headers['x-sync-key'] === device.key;
      if (widens(accessOf(ctx, device.deviceId), body) && !fromDevice) return send(ctx.res, 403, { error: 'device_required' });
      const access = { enabled: Boolean(body.enabled), allowAll: Boolean(body.allowAllConnections), connectionIds: body.connectionIds || [] };
      A(ctx).access.set(device.deviceId, access);
      return send(ctx.res, 200, record(ctx, device));
    }
    if (body && body.answer) {
      ctx.res.writeHead(body.answer.status, { 'content-type': 'application/json' });
      return ctx.res.end(body.answer.raw);
    }
    send(ctx.res, 200, { id: Number(ctx.params.id), ...body });
  });
};
