'use strict';
// The user's file storage as the device agent uses it: multipart uploads and
// downloads by id, kept per bearer token so that tests running side by side
// stay apart. Upload answers {file: {id, name, size}}; scripted answers come
// from /__test/fault. Test controls: PUT /__test/storage/:token/files/:id
// {name, base64} stores a file; GET /__test/storage/:token lists the files
// with their bytes in base64, each with the query and part headers it came with.
const { send } = require('../router');

const tokenOf = (ctx) => {
  const m = /^Bearer (.*)$/.exec(ctx.req.headers.authorization || '');
  return m ? m[1] : '';
};

const area = (ctx, token) => {
  const all = ctx.state.storage;
  if (!all.has(token)) all.set(token, { files: new Map(), next: 1 });
  return all.get(token);
};

const param = (line, name) => {
  const m = line.match(new RegExp(`;\\s*${name}="([^"]*)"`));
  return m ? m[1] : null;
};

// The parts of a whole multipart/form-data body: {headers, name, filename, data}.
function parts(contentType, body) {
  const bm = /boundary=([^;]+)/.exec(contentType || '');
  if (!bm) return null;
  const delim = Buffer.from('--' + bm[1]);
  const out = [];
  let at = body.indexOf(delim);
  while (at >= 0) {
    const start = at + delim.length;
    if (body.subarray(start, start + 2).toString('latin1') === '--') return out;
    const headEnd = body.indexOf('\r\n\r\n', start);
    const next = body.indexOf(Buffer.concat([Buffer.from('\r\n'), delim]), headEnd);
    if (headEnd < 0 || next < 0) return null;
    const headers = body.subarray(start + 2, headEnd).toString('utf8').split('\r\n');
    const disp = headers.find((l) => /^content-disposition:/i.test(l)) || '';
    out.push({ headers, name: param(disp, 'name'), filename: param(disp, 'filename'),
      data: body.subarray(headEnd + 4, next) });
    at = next + 2;
  }
  return null;
}

module.exports = (router) => {
  router.onReset((state) => {
    state.storage = new Map();
  });

  router.route('PUT', '/__test/storage/:token/files/:id', (ctx) => {
    const b = ctx.json();
    area(ctx, ctx.params.token).files.set(ctx.params.id,
      { id: ctx.params.id, name: b.name, data: Buffer.from(b.base64 || '', 'base64') });
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/__test/storage/:token', (ctx) => {
    const files = [...area(ctx, ctx.params.token).files.values()].map((f) => ({
      id: f.id, name: f.name, size: f.data.length, base64: f.data.toString('base64'),
      query: f.query || '', partCount: f.partCount, partHeaders: f.partHeaders || [],
    }));
    send(ctx.res, 200, { files });
  });

  router.route('POST', '/api/storage/upload', (ctx) => {
    const got = parts(ctx.req.headers['content-type'], ctx.body);
    const file = got && got.find((p) => p.name === 'file');
    if (!file) return send(ctx.res, 400, { error: 'file part missing' });
    const a = area(ctx, tokenOf(ctx));
    const id = String(a.next++);
    a.files.set(id, { id, name: file.filename, data: file.data, query: ctx.url.search,
      partCount: got.length, partHeaders: file.headers });
    send(ctx.res, 200, { file: { id: Number(id), name: file.filename, size: file.data.length } });
  });

  router.route('GET', '/api/storage/download/:id', (ctx) => {
    const f = area(ctx, tokenOf(ctx)).files.get(ctx.params.id);
    if (!f) return send(ctx.res, 404, { error: 'Not found' });
    send(ctx.res, 200, f.data, { 'content-type': 'application/octet-stream' });
  });
};
