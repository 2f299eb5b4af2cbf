'use strict';
// The synchronisation data of every user: devices, nodes, versions, the
// changes feed and the content-addressed block store. It lives as long as the
// stand-in (it survives /__test/reset: the native tests that run side by side
// each keep to a user of their own). The sync routes own it; the clipboard
// pool shares its devices and blocks. A block's bytes live in the blob store;
// `blocks` maps each hash to its size, which /__test/state shows.
const blobs = require('./blobs');
const byId = new WeakMap(); // list -> { length taken in, Map of id to its first element }
const sync = {
  nextDevice: 1, nextNode: 1, nextVersion: 1, seq: 0,
  devices: [], nodes: [], versions: [], feed: [], blocks: {}, corrupt: {},
  users: {}, // id -> { ignore, ignoreStatus, downloads, log }
};
Object.defineProperty(sync, 'toJSON', {
  enumerable: false,
  value: () => ({
    ...sync,
    corrupt: Object.keys(sync.corrupt),
    users: undefined,
  }),
});
Object.defineProperties(sync, {
  // keepBlock(bytes): stores a block and returns its hash.
  keepBlock: { enumerable: false, value: (bytes) => {
    const h = blobs.put(bytes);
    sync.blocks[h] = blobs.size(h);
    return h;
  } },
  // keepStoredBlock(hash): records a block already in the blob store.
  keepStoredBlock: { enumerable: false, value: (h) => { sync.blocks[h] = blobs.size(h); } },
  hasBlock: { enumerable: false, value: (h) => Object.hasOwn(sync.blocks, h) },
  // blockBytes(hash): the block's bytes, read from the store.
  blockBytes: { enumerable: false, value: (h) => blobs.read(h) },
  // firstById(list, id): the first element of `list` (nodes, versions or feed) with that id,
  // as list.find would answer it. The lists only grow or are replaced whole, so the index
  // of a list takes in what was appended since it was last asked.
  firstById: { enumerable: false, value: (list, id) => {
    let at = byId.get(list);
    if (!at || at.length > list.length) {
      at = { length: 0, map: new Map() };
      byId.set(list, at);
    }
    for (; at.length < list.length; at.length++) {
      const e = list[at.length];
      if (!at.map.has(e.id)) at.map.set(e.id, e);
    }
    return at.map.get(id);
  } },
});
module.exports = sync;
