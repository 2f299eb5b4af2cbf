import { onScopeDispose, ref } from 'vue';

// A short-lived notice line: flash(text) shows the text for `ms`, fail(text)
// shows it as an error (`failed` is true while it is shown), report(ok, done,
// failure) shows the one of the two an outcome calls for; a newer text
// replaces it, and each timer clears only the text it started with. The line
// carries `data-flash` and the class `err` while `failed` (styles.css).
// With `keepErrors`, an error stays until clear() or a newer text: a screen
// whose join, connect or save failed keeps saying so until the user acts.
export function useFlash(ms = 3000, { keepErrors = false } = {}) {
  const text = ref('');
  const failed = ref(false);
  let shown = 0;
  let timer = null;

  function show(message, duration, error) {
    const mine = ++shown;
    text.value = message;
    failed.value = error;
    clearTimeout(timer);
    if (error && keepErrors) return;
    timer = setTimeout(() => {
      if (shown === mine) text.value = '';
    }, duration);
  }
  const flash = (message, duration = ms) => show(message, duration, false);
  const fail = (message, duration = ms) => show(message, duration, true);
  const report = (ok, done, failure, duration = ms) => show(ok ? done : failure, duration, !ok);

  function clear() {
    shown += 1;
    clearTimeout(timer);
    text.value = '';
  }

  onScopeDispose(() => clearTimeout(timer));
  return { text, failed, flash, fail, report, clear };
}
