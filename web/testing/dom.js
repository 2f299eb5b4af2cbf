import { flushPromises } from '@vue/test-utils';

// The button whose text or aria-label is `text`, in `root` (the page by default).
export const button = (text, root = document.body) =>
  [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text || b.getAttribute('aria-label') === text);

// A click that waits for what it started.
export async function click(el) {
  el.click();
  await flushPromises();
}

// A key pressed on `el` as the keyboard sends it (bubbling, cancelable);
// answers the event, to read whether something took it.
export function pressKey(el, key, more = {}) {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...more });
  el.dispatchEvent(e);
  return e;
}
