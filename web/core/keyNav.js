import { onBeforeUnmount, watch } from 'vue';

// Arrow-key movement through lists of items: menus, trees and grids of tiles.

// The index that `key` moves to from `index` among `count` items (down and
// up go round, Home and End go to the ends), or null for any other key.
export function movedIndex(key, index, count, { wrap = true } = {}) {
  if (!count) return null;
  const last = count - 1;
  if (key === 'Home') return 0;
  if (key === 'End') return last;
  if (key === 'ArrowDown') return index < last ? index + 1 : wrap ? 0 : last;
  if (key === 'ArrowUp') return index > 0 ? index - 1 : wrap ? last : 0;
  return null;
}

// The index that `key` moves to from `index` in a grid of `count` items laid
// out `columns` to a row: left and right step through the items, up and down
// go a row (down into a shorter last row reaches its last item), Home and End
// go to the ends; null for any other key. Nothing goes round.
export function movedGridIndex(key, index, count, columns) {
  if (!count) return null;
  const last = count - 1;
  const lastRow = Math.floor(last / columns);
  switch (key) {
    case 'ArrowLeft':
      return Math.max(0, index - 1);
    case 'ArrowRight':
      return Math.min(last, index + 1);
    case 'ArrowUp':
      return index >= columns ? index - columns : index;
    case 'ArrowDown':
      return Math.floor(index / columns) < lastRow ? Math.min(last, index + columns) : index;
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}

// How many tiles stand in the first row of those drawn.
function columnsOf(tiles) {
  const top = tiles[0].offsetTop;
  const n = tiles.findIndex((t) => t.offsetTop !== top);
  return n < 0 ? tiles.length : n || 1;
}

// Handles a key on a grid of tiles, given to the grid element as its keydown
// handler. Each tile carries `data-tile-index`, its place in the whole list
// (`count` items; by default those drawn). Arrows, Home and End move the
// focus across and down the grid; a tile the grid has not drawn is first
// drawn by `reveal(index)` (it may answer a promise). Enter and Space choose
// the focused tile as a click does (a native button does so itself).
export async function gridKey(e, { count, reveal } = {}) {
  const grid = e.currentTarget;
  const tile = e.target;
  if (!tile.dataset || tile.dataset.tileIndex === undefined || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
  if (e.key === 'Enter' || e.key === ' ') {
    if (tile.tagName === 'BUTTON') return;
    e.preventDefault();
    tile.click();
    return;
  }
  const tiles = [...grid.querySelectorAll('[data-tile-index]')];
  const next = movedGridIndex(e.key, Number(tile.dataset.tileIndex), count ?? tiles.length, columnsOf(tiles));
  if (next === null) return;
  e.preventDefault();
  const find = () => grid.querySelector(`[data-tile-index="${next}"]`);
  if (!find() && reveal) await reveal(next);
  find()?.focus();
}

// Whether the key asks for the context menu of what has the focus: the menu
// key, or Shift+F10.
export const asksForMenu = (e) => e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10');

// A point at the element's lower left, where a menu opened by key shows.
export function menuPointOf(el) {
  const r = el.getBoundingClientRect();
  return { clientX: Math.round(r.left + 16), clientY: Math.round(r.top + r.height) };
}

const rows = (tree) => [...tree.querySelectorAll('[role=treeitem]')];
const level = (row) => Number(row.getAttribute('aria-level') || 1);

// Exactly one row of `tree` is reached by Tab: the one last focused while it
// is there, else the current one (aria-current or aria-selected), else the first.
function rove(tree, focused) {
  const all = rows(tree);
  const keep =
    (focused && all.includes(focused) && focused) ||
    all.find((r) => r.getAttribute('tabindex') === '0') ||
    all.find((r) => r.getAttribute('aria-current') || r.getAttribute('aria-selected') === 'true') ||
    all[0];
  for (const r of all) r.setAttribute('tabindex', r === keep ? '0' : '-1');
}

// Handles a key on a row of `tree`: up and down, Home and End move between
// the rows shown; right opens a closed row or moves into an open one; left
// closes an open row or moves to the row above it; Enter and Space choose
// the row. A row opens and closes by a click on its [data-chevron].
export function treeKey(tree, e) {
  const row = e.target.closest && e.target.closest('[role=treeitem]');
  if (!row || !tree.contains(row) || e.altKey || e.ctrlKey || e.metaKey) return;
  const all = rows(tree);
  const at = all.indexOf(row);
  const expanded = row.getAttribute('aria-expanded');
  const toggle = () => row.querySelector('[data-chevron]')?.click();
  let next = movedIndex(e.key, at, all.length, { wrap: false });
  if (e.key === 'ArrowRight') {
    if (expanded === 'false') toggle();
    else if (expanded === 'true' && all[at + 1] && level(all[at + 1]) > level(row)) next = at + 1;
  } else if (e.key === 'ArrowLeft') {
    if (expanded === 'true') toggle();
    else {
      const parent = all.slice(0, at).reverse().find((r) => level(r) < level(row));
      if (parent) next = all.indexOf(parent);
    }
  } else if (e.key === 'Enter' || e.key === ' ') {
    row.click();
  } else if (next === null) {
    return;
  }
  e.preventDefault();
  if (next !== null && all[next]) {
    rove(tree, all[next]);
    all[next].focus();
  }
}

// Gives the tree in the template ref `treeRef` its keys and keeps one of its
// rows in the Tab order as rows come and go.
export function useTreeKeys(treeRef) {
  let tree = null;
  let observer = null;
  const onKey = (e) => treeKey(tree, e);
  const onFocus = (e) => {
    const row = e.target.closest && e.target.closest('[role=treeitem]');
    if (row) rove(tree, row);
  };
  const focusedRow = () => (tree.contains(document.activeElement) ? document.activeElement.closest('[role=treeitem]') : null);
  function detach() {
    if (!tree) return;
    observer.disconnect();
    tree.removeEventListener('keydown', onKey);
    tree.removeEventListener('focusin', onFocus);
    tree = null;
  }
  watch(
    treeRef,
    (el) => {
      if (el === tree) return;
      detach();
      if (!el) return;
      tree = el;
      tree.addEventListener('keydown', onKey);
      tree.addEventListener('focusin', onFocus);
      rove(tree);
      observer = new MutationObserver(() => rove(tree, focusedRow()));
      observer.observe(tree, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-current'] });
    },
    { flush: 'post', immediate: true },
  );
  onBeforeUnmount(detach);
}

// On the menu key or Shift+F10, opens the context menu of the element the
// key was pressed on, as a right click below it would.
export function menuByKey(e) {
  if (!asksForMenu(e)) return;
  e.preventDefault();
  e.stopPropagation();
  const el = e.currentTarget;
  el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, ...menuPointOf(el) }));
}
