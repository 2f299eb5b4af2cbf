import { onScopeDispose, ref } from 'vue';

// A short-lived notice line: flash(text) shows the text for `ms`; a newer
// text replaces it, and each timer clears only the text it started with.
export function useFlash(ms = 3000) {
  const text = ref('');
  let shown = 0;
  let timer = null;

  function flash(message, duration = ms) {
    const mine = ++shown;
    text.value = message;
    clearTimeout(timer);
    timer = setTimeout(() => {
      if (shown === mine) text.value = '';
    }, duration);
  }

  function clear() {
    shown += 1;
    clearTimeout(timer);
    text.value = '';
  }

  onScopeDispose(() => clearTimeout(timer));
  return { text, flash, clear };
}
