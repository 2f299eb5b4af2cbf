import { inject, onScopeDispose, provide, reactive } from 'vue';
import { notesApi } from './notesApi.js';

const KEY = Symbol('note pictures');

// The pictures' object URLs by picture id: loaded one after another, kept
// for the screen's life and revoked when it goes. Provided by the screen.
export function provideNoteImages() {
  const urls = reactive({});
  const queue = [];
  const asked = new Set();
  let running = false;
  let gone = false;

  async function pump() {
    if (running) return;
    running = true;
    while (queue.length && !gone) {
      const id = queue.shift();
      const r = await notesApi.imageBlob(id);
      if (r.ok && !gone) urls[id] = URL.createObjectURL(r.blob);
      else asked.delete(id);
    }
    running = false;
  }

  function want(id) {
    if (asked.has(id)) return;
    asked.add(id);
    queue.push(id);
    pump();
  }

  onScopeDispose(() => {
    gone = true;
    for (const url of Object.values(urls)) URL.revokeObjectURL(url);
  });
  const cache = { urls, want };
  provide(KEY, cache);
  return cache;
}

export const useNoteImages = () => inject(KEY);
