import { reactive } from 'vue';

// Actions that are not started again while they run. run(key, action) calls
// action() unless an action under the same key is still in flight, in which
// case it calls nothing and resolves to undefined; otherwise it resolves (or
// rejects) as the action does. guard(key, action) gives the function that
// runs action(...args) that way; its key may be a function of the same
// arguments, for an action on one item (`(row) => \`delete:${row.id}\``).
// is(key) tells whether that action runs, `any` whether any does; both are
// reactive, so a button can show itself busy.
export function useBusy() {
  const running = reactive(new Set());

  async function run(key, action) {
    if (running.has(key)) return undefined;
    running.add(key);
    try {
      return await action();
    } finally {
      running.delete(key);
    }
  }

  const guard =
    (key, action) =>
    (...args) =>
      run(typeof key === 'function' ? key(...args) : key, () => action(...args));

  return {
    run,
    guard,
    is: (key) => running.has(key),
    get any() {
      return running.size > 0;
    },
  };
}

// The busy state of actions started from menu entries: `keys` maps an entry's
// key to the busy key of its action on a target. Answers the function that
// tells whether the action of entry `key` on `target` runs now.
export const menuActions = (busy, keys) => (key, target) => Object.hasOwn(keys, key) && busy.is(keys[key](target));

// The entries of a menu on `target`, those whose action runs marked busy.
export const markRunning = (items, target, running) => items.map((item) => (running(item.key, target) ? { ...item, busy: true } : item));
