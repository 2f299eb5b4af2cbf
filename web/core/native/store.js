import { invoke } from './bridge.js';

// A key-value store file in the application data folder. load() is called
// once; the returned handle works on the loaded file. Changes stay in memory
// until save().
export async function loadStore(path) {
  return storeHandle(await invoke('plugin:store|load', { path }));
}

// The handle of a store file this page load has already loaded, or null.
export async function getStore(path) {
  const rid = await invoke('plugin:store|get_store', { path });
  return rid === null ? null : storeHandle(rid);
}

function storeHandle(rid) {
  const keyed = (op) => (key) => invoke(`plugin:store|${op}`, { rid, key });
  const whole = (op) => () => invoke(`plugin:store|${op}`, { rid });
  return {
    get: keyed('get'),
    has: keyed('has'),
    delete: keyed('delete'),
    set: (key, value) => invoke('plugin:store|set', { rid, key, value }),
    clear: whole('clear'),
    reset: whole('reset'),
    keys: whole('keys'),
    values: whole('values'),
    entries: whole('entries'),
    length: whole('length'),
    reload: whole('reload'),
    save: whole('save'),
  };
}
