'use strict';
// The shared clipboard pool: items created by a registered device (texts
// inline, images and files as block lists of the block store), read back whole,
// and their stored content downloaded. List answers cut texts longer than
// TEXT_PREVIEW characters and mark them textTruncated.
const crypto = require('crypto');
const { send } = require('../router');

const TEXT_PREVIEW = 1000;
const sha = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

module.exports = (router) => {
  router.onReset((state) => {
    state.clipboard = { nextId: 1, items: [] };
  });
  const C = () => router.state.clipboard;
  const blocks = () => router.state.sync.blocks;

  // The signed-in user and the device its headers name (null after answering).
  function auth(ctx) {
    const m = /^Bearer tok-(\d+)$/.exec(ctx.req.headers.authorization || '');
    if (!m) { send(ctx.res, 401, { error: 'Oturum geçersiz' }); return null; }
    const devId = ctx.req.headers['x-sync-device'];
    const d = router.state.sync.devices.find((x) => String(x.id) === devId && x.userId === Number(m[1]));
    if (!d || d.key !== ctx.req.headers['x-sync-key']) {
      send(ctx.res, 401, { error: 'Cihaz anahtarı geçersiz' });
      return null;
    }
    return { user: Number(m[1]), device: d };
  }
  const own = (a, id) => C().items.find((i) => i.id === Number(id) && i.userId === a.user);
  const publicItem = (i, whole) => {
    const cut = !whole && i.text != null && i.text.length > TEXT_PREVIEW;
    return {
      id: i.id, deviceId: i.deviceId, deviceName: i.deviceName, kind: i.kind, mime: i.mime,
      fileName: i.fileName, size: i.size, hash: i.hash, createdAt: i.createdAt,
      text: cut ? i.text.slice(0, TEXT_PREVIEW) : i.text, textTruncated: cut, blocks: i.blocks,
    };
  };

  router.route('POST', '/api/sync/clipboard', (ctx) => {
    const a = auth(ctx); if (!a) return;
    const b = ctx.json() || {};
    const item = { id: C().nextId++, userId: a.user, deviceId: a.device.id, deviceName: a.device.name,
      kind: b.kind, createdAt: new Date().toISOString() };
    if (b.kind === 'text') {
      if (typeof b.text !== 'string') return send(ctx.res, 400, { error: 'Metin yok' });
      Object.assign(item, { text: b.text, size: Buffer.byteLength(b.text), hash: sha(b.text) });
    } else if (b.kind === 'image' || b.kind === 'file') {
      const list = b.blocks || [];
      if (list.some((h) => !blocks()[h])) return send(ctx.res, 400, { error: 'Eksik blok' });
      const content = Buffer.concat(list.map((h) => blocks()[h]));
      if (content.length !== b.size || sha(content) !== b.hash) {
        return send(ctx.res, 400, { error: 'İçerik özeti tutmuyor' });
      }
      Object.assign(item, { mime: b.mime, fileName: b.fileName, size: b.size, hash: b.hash, blocks: list });
    } else {
      return send(ctx.res, 400, { error: 'Bilinmeyen tür' });
    }
    C().items.push(item);
    send(ctx.res, 200, publicItem(item, false));
  });
  router.route('GET', '/api/sync/clipboard/:id', (ctx) => {
    const a = auth(ctx); if (!a) return;
    const i = own(a, ctx.params.id);
    if (!i) return send(ctx.res, 404, { error: 'Öğe bulunamadı' });
    send(ctx.res, 200, publicItem(i, true));
  });
  router.route('GET', '/api/sync/clipboard/:id/download', (ctx) => {
    const a = auth(ctx); if (!a) return;
    const i = own(a, ctx.params.id);
    if (!i) return send(ctx.res, 404, { error: 'Öğe bulunamadı' });
    const body = i.kind === 'text' ? Buffer.from(i.text) : Buffer.concat(i.blocks.map((h) => blocks()[h]));
    send(ctx.res, 200, body, { 'content-type': i.mime || 'text/plain' });
  });
};
