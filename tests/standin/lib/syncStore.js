'use strict';
// The synchronisation data of every user: devices, nodes, versions, the
// changes feed and the content-addressed block store. It lives as long as the
// stand-in (it survives /__test/reset: the native tests that run side by side
// each keep to a user of their own). The sync routes own it; the clipboard
// pool shares its devices and blocks. /__test/state shows each stored block
// by its size, not its bytes.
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
module.exports = sync;
