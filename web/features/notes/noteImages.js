import { inject, onScopeDispose, provide, reactive } from 'vue';
import { previewUrl } from '../../core/previewBlob.js';
import { notesApi } from './notesApi.js';

const KEY = Symbol('note pictures');

// The pictures' object URLs by picture id: loaded one after another, kept
// for the screen's life and revoked when it goes. Provided by the screen.
// A picture may be opened in a window of its own, so it is typed by its file
// name as a raster picture only (SVG stays plain bytes).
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
      const { id, fileName } = queue.shift();
      const r = await notesApi.imageBlob(id);
      if (r.ok && !gone) urls[id] = previewUrl(r.blob, 'image', fileName);
      else asked.delete(id);
    }
    running = false;
  }

  function want(id, fileName) {
    if (asked.has(id)) return;
    asked.add(id);
    queue.push({ id, fileName });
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
