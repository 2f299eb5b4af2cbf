// Whether the on-screen keyboard is open: the focused element takes typing
// and the window is below 80 % of the tallest height seen.
const NOT_TYPING = ['checkbox', 'radio', 'button', 'range', 'file', 'submit', 'color'];

export function acceptsTyping(el) {
  if (!el) return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && !NOT_TYPING.includes((el.type || 'text').toLowerCase());
}

export function installKeyboardDetection() {
  let tallest = window.innerHeight;
  const update = () => {
    tallest = Math.max(tallest, window.innerHeight);
    const open = acceptsTyping(document.activeElement) && window.innerHeight < 0.8 * tallest;
    document.documentElement.classList.toggle('kbd-open', open);
  };
  const later = () => setTimeout(update, 50);
  const rotated = () => {
    tallest = 0;
    setTimeout(update, 300);
  };
  window.addEventListener('resize', update);
  document.addEventListener('focusin', later);
  document.addEventListener('focusout', later);
  window.addEventListener('orientationchange', rotated);
  return () => {
    window.removeEventListener('resize', update);
    document.removeEventListener('focusin', later);
    document.removeEventListener('focusout', later);
    window.removeEventListener('orientationchange', rotated);
    document.documentElement.classList.remove('kbd-open');
  };
}
