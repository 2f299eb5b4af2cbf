'use strict';
// Friends: the friendships between accounts (both sides see each other). The
// demo account is a friend of "ayse" (lib/demo.js).
const { send } = require('../lib/http');
const { ACCOUNTS, requireUser } = require('../lib/session');
const demo = require('../lib/demo');

module.exports = (router) => {
  router.onReset((state, options) => {
    state.friends = { pairs: [], nextId: 1 };
    if (!options.demo) return;
    for (const name of demo.friends) {
      const other = ACCOUNTS.find((a) => a.username === name);
      state.friends.pairs.push({ id: state.friends.nextId++, users: [demo.user, other.id] });
    }
  });

  // {friends: [{id, friendId, username, avatarFileId, badge, isOnline, unreadCount}]}
  router.route('GET', '/api/friends', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const friends = ctx.state.friends.pairs.filter((p) => p.users.includes(user.id)).map((p) => {
      const friendId = p.users.find((id) => id !== user.id);
      const a = ctx.state.auth.accounts.find((x) => x.id === friendId);
      return { id: p.id, friendId, username: a.username, avatarFileId: null, badge: a.badge, isOnline: false, unreadCount: 0 };
    });
    send(ctx.res, 200, { friends });
  });
};
