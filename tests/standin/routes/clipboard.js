'use strict';
// The shared clipboard pool: items created by a registered device (texts
// inline, images and files as block lists of the block store), listed by
// device and page, read back whole, downloaded and removed. List answers cut
// texts longer than TEXT_PREVIEW characters and mark them textTruncated.
// Any signed-in caller reads the pool; creating an item needs the device
// headers, and a request that names a device must carry its key.
const crypto = require('crypto');
const { send } = require('../lib/http');
const { requireUser } = require('../lib/session');
const demo = require('../lib/demo');
const sync = require('../lib/syncStore');

const TEXT_PREVIEW = 1000;
const sha = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

module.exports = (router) => {
  const C = () => router.state.clipboard;
  const devices = () => sync.devices;
  const hub = () => router.hub('notifications');

  // The signed-in user and the device its headers name (null after answering).
  function auth(ctx, needDevice) {
    const user = requireUser(ctx);
    if (!user) return null;
    const devId = ctx.req.headers['x-sync-device'];
    if (devId === undefined && !needDevice) return { user: user.id, device: null };
    const d = devices().find((x) => String(x.id) === devId && x.userId === user.id);
    if (!d || d.key !== ctx.req.headers['x-sync-key']) {
      send(ctx.res, 401, { error: 'Cihaz anahtarı geçersiz' });
      return null;
    }
    return { user: user.id, device: d };
  }
  const own = (a, id) => C().items.find((i) => i.id === Number(id) && i.userId === a.user);
  const mine = (a) => C().items.filter((i) => i.userId === a.user);
  const publicItem = (i, whole) => {
    const cut = !whole && i.text != null && i.text.length > TEXT_PREVIEW;
    return {
      id: i.id, deviceId: i.deviceId, deviceName: i.deviceName, kind: i.kind, mime: i.mime,
      fileName: i.fileName, size: i.size, hash: i.hash, createdAt: i.createdAt,
      text: cut ? i.text.slice(0, TEXT_PREVIEW) : i.text, textTruncated: cut, blocks: i.blocks,
    };
  };
  const textItem = (userId, device, text) => ({
    id: C().nextId++, userId, deviceId: device.id, deviceName: device.name, kind: 'text',
    createdAt: new Date().toISOString(), text, size: Buffer.byteLength(text), hash: sha(text),
  });

  router.onReset((state, options) => {
    state.clipboard = { nextId: 1, items: [] };
    if (!options.demo) return;
    const own = devices().filter((d) => d.userId === demo.user);
    for (const c of demo.clipboard) state.clipboard.items.push(textItem(demo.user, own[c.device], c.text));
  });

  router.route('POST', '/api/sync/clipboard', (ctx) => {
    const a = auth(ctx, true); if (!a) return;
    const b = ctx.json() || {};
    if (b.kind === 'text' && typeof b.text !== 'string') return send(ctx.res, 400, { error: 'Metin yok' });
    let item;
    if (b.kind === 'text') {
      item = textItem(a.user, a.device, b.text);
    } else if (b.kind === 'image' || b.kind === 'file') {
      const list = b.blocks || [];
      if (list.some((h) => !sync.hasBlock(h))) return send(ctx.res, 400, { error: 'Eksik blok' });
      const content = Buffer.concat(list.map((h) => sync.blockBytes(h)));
      if (content.length !== b.size || sha(content) !== b.hash) {
        return send(ctx.res, 400, { error: 'İçerik özeti tutmuyor' });
      }
      item = { id: C().nextId++, userId: a.user, deviceId: a.device.id, deviceName: a.device.name, kind: b.kind,
        createdAt: new Date().toISOString(), mime: b.mime, fileName: b.fileName, size: b.size, hash: b.hash, blocks: list };
    } else {
      return send(ctx.res, 400, { error: 'Bilinmeyen tür' });
    }
    C().items.push(item);
    hub().push({ user: a.user }, 'ClipboardAdded', [publicItem(item, false)]);
    send(ctx.res, 200, publicItem(item, false));
  });
  // One group per device of the user: {deviceId, deviceName, platform, status, count, last}.
  router.route('GET', '/api/sync/clipboard/summary', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    send(ctx.res, 200, devices().filter((d) => d.userId === a.user).map((d) => {
      const items = mine(a).filter((i) => i.deviceId === d.id);
      return { deviceId: d.id, deviceName: d.name, platform: d.platform, status: d.status || 'active',
        count: items.length, last: items.length ? publicItem(items[items.length - 1], false) : null };
    }));
  });
  // Newest first, ?deviceId=, ?before= (an item id), ?limit= (50).
  router.route('GET', '/api/sync/clipboard', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const q = ctx.url.searchParams;
    const before = Number(q.get('before')) || Infinity;
    const limit = Number(q.get('limit')) || 50;
    const list = mine(a).filter((i) => (!q.get('deviceId') || String(i.deviceId) === q.get('deviceId')) && i.id < before);
    send(ctx.res, 200, list.reverse().slice(0, limit).map((i) => publicItem(i, false)));
  });
  router.route('GET', '/api/sync/clipboard/:id', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const i = own(a, ctx.params.id);
    if (!i) return send(ctx.res, 404, { error: 'Öğe bulunamadı' });
    send(ctx.res, 200, publicItem(i, true));
  });
  router.route('GET', '/api/sync/clipboard/:id/download', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const i = own(a, ctx.params.id);
    if (!i) return send(ctx.res, 404, { error: 'Öğe bulunamadı' });
    const body = i.kind === 'text' ? Buffer.from(i.text) : Buffer.concat(i.blocks.map((h) => sync.blockBytes(h)));
    send(ctx.res, 200, body, { 'content-type': i.mime || 'text/plain' });
  });
  router.route('DELETE', '/api/sync/clipboard/:id', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const i = own(a, ctx.params.id);
    if (!i) return send(ctx.res, 404, { error: 'Öğe bulunamadı' });
    C().items = C().items.filter((x) => x !== i);
    hub().push({ user: a.user }, 'ClipboardRemoved', [{ id: i.id, deviceId: i.deviceId }]);
    send(ctx.res, 200, { ok: true });
  });
  // Removes the user's items, ?deviceId= those of one device; answers {count}.
  router.route('DELETE', '/api/sync/clipboard', (ctx) => {
    const a = auth(ctx, false); if (!a) return;
    const device = ctx.url.searchParams.get('deviceId');
    const gone = (i) => i.userId === a.user && (!device || String(i.deviceId) === device);
    const count = C().items.filter(gone).length;
    C().items = C().items.filter((i) => !gone(i));
    hub().push({ user: a.user }, 'ClipboardRemoved', device ? [{ deviceId: Number(device), count: 0 }] : []);
    send(ctx.res, 200, { count });
  });
};
