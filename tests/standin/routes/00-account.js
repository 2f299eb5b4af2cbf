'use strict';
// The demo account that `scripts/run --standin` signs in with.
module.exports = (router) => {
  router.onReset((state, options) => {
    state.users = [{ id: 1, email: 'demo@mirola.test', userName: 'demo', displayName: 'Demo' }];
    state.demo = Boolean(options.demo);
  });
};
