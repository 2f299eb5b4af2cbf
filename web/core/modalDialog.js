import { computed, onBeforeUnmount, watch } from 'vue';
import { useScreenShown } from './screen.js';

// The manners of a modal dialog, for the keyboard and for assistive
// technology: while it is open, the dialog is named by its heading, the rest
// of the page is inert and hidden from screen readers, focus starts inside
// it and Tab stays inside it, Escape closes it, Enter in one of its fields
// presses its default button (the one marked data-default), and when it
// closes, focus goes back to where it was.

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type=hidden])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(',');
// Inputs on which Enter means "press the default button".
const NOT_FIELDS = ['button', 'submit', 'reset', 'checkbox', 'radio', 'file', 'color', 'range', 'image'];
const KEEP = new Set(['SCRIPT', 'STYLE', 'LINK', 'TEMPLATE']);

const visible = (el) => (typeof el.checkVisibility === 'function' ? el.checkVisibility() : true) && !el.closest('[hidden],[inert]');

// The elements inside `box` that Tab reaches, in order.
export const focusables = (box) => [...box.querySelectorAll(FOCUSABLE)].filter(visible);

// Elements this module made inert.
const madeInert = new Set();
const setInert = (el, on) => {
  if (on) {
    el.setAttribute('inert', '');
    el.setAttribute('aria-hidden', 'true');
    madeInert.add(el);
  } else {
    el.removeAttribute('inert');
    el.removeAttribute('aria-hidden');
    madeInert.delete(el);
  }
};

// The elements kept usable, the newest last: only the newest one counts,
// whatever order the others open and close in.
const layers = [];
let watcher = null;

// Hides everything but the newest connected layer and what holds it, also
// what comes beside them later (the shell drawn after a notice at start).
function hideAllButTop() {
  if (watcher) watcher.disconnect();
  for (const e of [...madeInert]) setInert(e, false);
  const top = [...layers].reverse().find((l) => l.isConnected);
  if (!top) return;
  const hide = (node) => {
    if (node.nodeType !== 1 || KEEP.has(node.tagName) || node.hasAttribute('inert') || node.contains(top)) return;
    setInert(node, true);
  };
  watcher = new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach(hide)));
  for (let node = top; node && node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) if (sibling !== node) hide(sibling);
    // What comes straight into the body later is a popup of the dialog's own
    // (a select's list, a date picker, a toast): it stays usable.
    if (node.parentElement !== document.body) watcher.observe(node.parentElement, { childList: true });
  }
}

// Whether a dialog holds the page now.
export const modalShown = () => layers.some((l) => l.isConnected);

// Makes everything on the page but `el` (and what holds it) inert and hidden
// from assistive technology until the function it answers is called; a
// later call for another element takes over until that one is undone.
export function hideAround(el) {
  layers.push(el);
  hideAllButTop();
  return () => {
    const at = layers.indexOf(el);
    if (at >= 0) layers.splice(at, 1);
    hideAllButTop();
  };
}

// Enter in a text field of `box` presses its enabled default button; answers
// whether it did. A field inside a form submits the form instead, and an
// open list of a field (a dropdown) takes the key for itself.
export function pressDefault(event, box) {
  const t = event.target;
  if (event.key !== 'Enter' || event.defaultPrevented || event.isComposing || event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return false;
  const field = (t.tagName === 'INPUT' && !NOT_FIELDS.includes((t.type || 'text').toLowerCase())) || t.tagName === 'SELECT' || t === box;
  if (!field || t.form || t.getAttribute('aria-expanded') === 'true') return false;
  const button = box.querySelector('[data-default]');
  if (!button || button.disabled || button.getAttribute('aria-disabled') === 'true') return false;
  event.preventDefault();
  button.click();
  return true;
}

// Tab and Shift+Tab from the last or first element of `box` go round to the
// other end.
export function trapTab(event, box) {
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
  const all = focusables(box);
  if (!all.length) {
    event.preventDefault();
    box.focus();
    return;
  }
  const first = all[0];
  const last = all[all.length - 1];
  const at = document.activeElement;
  if (event.shiftKey && (at === first || at === box || !box.contains(at))) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (at === last || !box.contains(at))) {
    event.preventDefault();
    first.focus();
  }
}

// Gives the dialog box its role and its name (its first heading), once.
function nameDialog(box) {
  if (!box.hasAttribute('role')) box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  if (!box.hasAttribute('tabindex')) box.setAttribute('tabindex', '-1');
  const heading = box.querySelector('h1, h2, h3, h4');
  if (heading && !box.hasAttribute('aria-label') && !box.hasAttribute('aria-labelledby')) {
    if (!heading.id) heading.id = `dlg-title-${++titles}`;
    box.setAttribute('aria-labelledby', heading.id);
  }
}
let titles = 0;

// Where focus starts (a field's text selected as its data-select says): an element marked autofocus, else the first field,
// else the default button, else the first thing Tab reaches, else the box.
export function firstFocus(box) {
  const all = focusables(box);
  return (
    box.querySelector('[autofocus],[data-autofocus]') ||
    all.find((e) => ['INPUT', 'SELECT', 'TEXTAREA'].includes(e.tagName) && !NOT_FIELDS.includes(e.type)) ||
    box.querySelector('[data-default]:not([disabled])') ||
    all[0] ||
    box
  );
}

// Open dialogs, the newest last: only that one answers keys.
const open = [];

// Gives the dialog box in the template ref `box` these manners while it is in
// the page and its screen shows (a screen kept in the cache takes its dialog
// away with it, and leaves the page behind usable); `close` is called on Escape.
export function useModalDialog(box, { close }) {
  const screenShown = useScreenShown();
  const shownBox = computed(() => (screenShown.value ? box.value : null));
  let restore = null;
  let before = null;
  let current = null;

  function onKey(event) {
    if (open[open.length - 1] !== current) return;
    if (event.key === 'Escape' && !event.defaultPrevented && !event.isComposing) {
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (event.key === 'Tab') {
      trapTab(event, current);
    } else if (pressDefault(event, current)) {
      event.stopPropagation();
    }
  }

  function activate(el) {
    current = el;
    before = document.activeElement;
    nameDialog(el);
    restore = hideAround(el.closest('.ov') || el);
    open.push(el);
    el.addEventListener('keydown', onKey);
    const target = firstFocus(el);
    target.focus();
    if (target.dataset && target.dataset.select) selectOnOpen(target);
  }

  function deactivate() {
    if (!current) return;
    current.removeEventListener('keydown', onKey);
    open.splice(open.indexOf(current), 1);
    current = null;
    restore();
    restore = null;
    if (before && before.isConnected && typeof before.focus === 'function') before.focus();
    before = null;
  }

  watch(
    shownBox,
    (el) => {
      if (el === current) return;
      deactivate();
      if (el) activate(el);
    },
    { flush: 'post', immediate: true },
  );
  onBeforeUnmount(deactivate);
}

// Selects the text of a field the dialog opens on, as its data-select says:
// "all", or "base": a file name without its extension ("rapor" of
// "rapor.pdf"; all of ".bashrc" or "Klasör").
export function selectOnOpen(input) {
  const dot = input.dataset.select === 'base' ? input.value.lastIndexOf('.') : -1;
  input.setSelectionRange(0, dot > 0 ? dot : input.value.length);
}
