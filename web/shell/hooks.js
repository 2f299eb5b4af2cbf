import { shallowReactive, watch } from 'vue';

// Places in the shell that feature areas fill in when they land. Each area
// registers its piece here (for example the live hub registers
// `installHub`); the shell runs or shows only the
// pieces that are registered. An area whose screen is built replaces its
// slot here by a direct import; this file goes when the last slot does.
//
// Functions: installHub (sign-in watcher of the live hub).
export const shellHooks = shallowReactive({});

export function registerShellHook(name, value) {
  shellHooks[name] = value;
}

export function runHook(name, ...args) {
  const fn = shellHooks[name];
  return typeof fn === 'function' ? fn(...args) : undefined;
}

// Runs the function under `name` now when it is registered, else as soon as
// it is (each registered function once), for the life of the caller.
export function runWhenRegistered(name) {
  watch(
    () => shellHooks[name],
    (fn) => {
      if (typeof fn === 'function') fn();
    },
    { immediate: true },
  );
}
