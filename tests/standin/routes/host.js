'use strict';
// The desktop host's needs: a large streamed body, a redirect, and the update
// package (set by a test through POST /__test/update-package {package: Base64};
// the manifest is set through /__test/updates).
const { send, sendBytes } = require('../lib/http');

module.exports = (router) => {
  router.onReset((state) => {
    state.updatePackage = null; // Buffer
  });

  router.route('GET', '/__host/bytes/:size', ({ res, params }) => sendBytes(res, Number(params.size), 'a'));

  router.route('GET', '/__host/redirect', ({ res, url }) => {
    res.writeHead(302, { location: url.searchParams.get('to') });
    res.end();
  });

  router.route('POST', '/__test/update-package', (ctx) => {
    ctx.state.updatePackage = Buffer.from(ctx.json().package || '', 'base64');
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/updates/package', ({ res, state }) => {
    const pkg = state.updatePackage;
    if (!pkg) return send(res, 404, { error: 'no package' });
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(pkg.length) });
    res.end(pkg);
  });
};
