'use strict';
// Sharing between friends: what others shared with the signed-in user.
const { send } = require('../lib/http');
const { requireUser } = require('../lib/session');

module.exports = (router) => {
  router.onReset((state) => {
    state.sharing = { sharedWithMe: [{ id: 7, ownerUsername: 'ayse', itemType: 'file', itemName: 'Sunum notları.pdf', fileId: 31 }] };
  });

  router.route('GET', '/api/friend-shares/shared-with-me', (ctx) => {
    if (!requireUser(ctx)) return;
    send(ctx.res, 200, { shares: ctx.state.sharing.sharedWithMe });
  });
};
