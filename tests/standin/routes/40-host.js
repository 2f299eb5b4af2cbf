'use strict';
// The desktop host's needs: a large streamed body, a redirect, and the
// update manifest with its package (set by a test through /__test/update).
const { send } = require('../router');

module.exports = (router) => {
  router.onReset((state) => {
    state.update = null; // {manifest, package: Buffer}
  });

  router.route('GET', '/__host/bytes/:size', ({ res, params }) => {
    let left = Number(params.size);
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(left) });
    const piece = Buffer.alloc(64 * 1024, 0x61);
    const pump = () => {
      while (left > 0) {
        const n = Math.min(left, piece.length);
        left -= n;
        if (!res.write(n === piece.length ? piece : piece.subarray(0, n))) return res.once('drain', pump);
      }
      res.end();
    };
    pump();
  });

  router.route('GET', '/__host/redirect', ({ res, url }) => {
    res.writeHead(302, { location: url.searchParams.get('to') });
    res.end();
  });

  router.route('POST', '/__test/update', (ctx) => {
    const body = ctx.json();
    ctx.state.update = { manifest: body.manifest, package: Buffer.from(body.package || '', 'base64') };
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/updates/latest.json', ({ res, state }) => {
    if (!state.update) return send(res, 204, '');
    send(res, 200, state.update.manifest);
  });

  router.route('GET', '/updates/package', ({ res, state }) => {
    if (!state.update) return send(res, 404, { error: 'no package' });
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(state.update.package.length) });
    res.end(state.update.package);
  });
};
