'use strict';
// Profile pictures: POST /api/auth/avatar (multipart, the single part "file")
// stores the caller's picture under a new file id, DELETE /api/auth/avatar
// drops it, GET /api/auth/avatar/:fileId serves it without a token (image
// elements send none). /api/auth/me answers the id as `avatarFileId`.
// Test controls: POST /__test/account/badge {username, badge} sets a badge and
// pushes UserUpdated {badge} to that user's hub connections; POST
// /__test/hub/fail {hub?, target, error?} makes a hub method fail (no error
// clears it), for example RegisterAgentDevice with "device_revoked_or_unknown".
const crypto = require('crypto');
const { send } = require('../lib/http');
const { parts } = require('../lib/multipart');
const { requireUser } = require('../lib/session');

module.exports = (router) => {
  router.onReset((state) => {
    state.avatars = new Map(); // user id → {fileId, contentType, data}
  });

  router.route('POST', '/api/auth/avatar', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const got = parts(ctx.req.headers['content-type'], ctx.body);
    const file = got && got.find((p) => p.name === 'file');
    if (!file) return send(ctx.res, 400, { error: 'Dosya yok' });
    const fileId = `av-${crypto.randomBytes(6).toString('hex')}`;
    ctx.state.avatars.set(user.id, { fileId, contentType: file.contentType || 'image/png', data: file.data });
    send(ctx.res, 200, { avatarFileId: fileId });
  });

  router.route('DELETE', '/api/auth/avatar', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    ctx.state.avatars.delete(user.id);
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/__test/account/badge', (ctx) => {
    const { username, badge } = ctx.json();
    const a = ctx.state.auth.accounts.find((x) => x.username === username);
    if (!a) return send(ctx.res, 404, { error: 'no such user' });
    a.badge = badge;
    const sent = router.hub('notifications').push({ user: a.id }, 'UserUpdated', [{ userId: a.id, badge }]);
    send(ctx.res, 200, { sent });
  });

  router.route('POST', '/__test/hub/fail', (ctx) => {
    const b = ctx.json();
    router.hub(b.hub || 'notifications').fail(b.target, b.error);
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/api/auth/avatar/:fileId', (ctx) => {
    const a = [...ctx.state.avatars.values()].find((x) => x.fileId === ctx.params.fileId);
    if (!a) return send(ctx.res, 404, { error: 'Not found' });
    send(ctx.res, 200, a.data, { 'content-type': a.contentType });
  });
};
