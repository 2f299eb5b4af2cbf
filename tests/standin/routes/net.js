'use strict';
// Targets for the network tools: a DNS-over-HTTPS JSON resolver
// (/dns-query), an IP-geolocation service (/json/, /:query/json/) and probe
// pages under /net/ (a status, a redirect, raw header bytes, an endless body).
// The geolocation service answers "broken" with no JSON and "invalid" with a
// failed lookup ({error, reason}), as the real service does for a bad address.
const { send } = require('../lib/http');

const ZONE = {
  'example.test': {
    A: [{ type: 5, data: 'edge.example.test.' }, { type: 1, data: '192.0.2.10' }, { type: 1 }],
    AAAA: [{ type: 28, data: '2001:db8::10' }],
    MX: [{ type: 15, data: '10 mail.example.test.' }],
    TXT: [{ type: 16, data: '"v=spf1 -all"' }],
  },
};

module.exports = (router) => {
  router.route('GET', '/dns-query', ({ res, url, req }) => {
    const zone = ZONE[url.searchParams.get('name')];
    const answers = zone && zone[url.searchParams.get('type')];
    if (url.searchParams.get('name') === 'garbage.test') return send(res, 200, 'not json');
    const body = answers ? { Status: 0, Answer: answers } : { Status: zone ? 0 : 3 };
    send(res, 200, { ...body, accept: req.headers.accept || null });
  });
  router.route('GET', '/json', ({ res, req }) => send(res, 200, { ip: '127.0.0.1', ua: req.headers['user-agent'] }));
  router.route('GET', '/:query/json', ({ res, params }) => {
    if (params.query === 'broken') return send(res, 200, '<html>');
    if (params.query === 'invalid') return send(res, 400, { ip: 'invalid', error: true, reason: 'Invalid IP Address' });
    send(res, 200, { ip: params.query, city: 'Ankara' });
  });

  router.route('*', '/net/status/:code', ({ req, res, params }) =>
    send(res, Number(params.code), '', { 'x-method': req.method }));
  router.route('GET', '/net/redirect', ({ res }) => {
    res.writeHead(302, { location: '/net/status/200', 'content-length': 0 });
    res.end();
  });
  router.route('GET', '/net/raw-header', ({ res }) => {
    res.setHeader('X-Raw', 'caf\u00e9');
    res.setHeader('X-Plain', 'a\tb');
    res.setHeader('Set-Cookie', ['a=1', 'b=2']);
    send(res, 200, 'ok');
  });
  router.route('GET', '/net/endless', ({ res }) => {
    res.writeHead(200, { 'content-type': 'application/octet-stream' });
    const piece = Buffer.alloc(65536, 1);
    const timer = setInterval(() => res.write(piece), 5);
    res.on('close', () => clearInterval(timer));
  });
};
