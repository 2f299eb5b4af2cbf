import { invoke } from './bridge.js';

// A key-value store file in the application data folder. load() is called
// once; the returned handle works on the loaded file.
export async function loadStore(path) {
  const rid = await invoke('plugin:store|load', { path });
  return {
    get: (key) => invoke('plugin:store|get', { rid, key }),
    set: (key, value) => invoke('plugin:store|set', { rid, key, value }),
    delete: (key) => invoke('plugin:store|delete', { rid, key }),
    save: () => invoke('plugin:store|save', { rid }),
  };
}
