import { computed, nextTick, onBeforeUnmount, ref, watch } from 'vue';

// Before the grid has been laid out (or where nothing is laid out) this many
// items are shown.
const UNMEASURED = 200;
// Rows kept above and below the visible ones, so a fast scroll shows no gap.
const SPARE_ROWS = 3;

// Shows only the rows of a CSS grid that the scroller can see. The grid's
// columns follow `repeat(auto-fill, minmax(minWidth, 1fr))`; every cell has
// the height of the first. Answers the items to render and the grid's
// padding that stands in for the rows left out, the index of the first item
// drawn, and `reveal(index)`, which scrolls the row of an item into sight and
// answers once that row is drawn.
export function useGridWindow(scroller, grid, items, { minWidth }) {
  const view = ref({ top: 0, height: 0, width: 0, gridTop: 0, rowHeight: 0, gap: 0 });

  function measure() {
    const s = scroller.value;
    const g = grid.value;
    if (!s || !g) return;
    const style = getComputedStyle(g);
    const cell = g.firstElementChild;
    view.value = {
      top: s.scrollTop,
      height: s.clientHeight,
      width: g.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0),
      gridTop: g.getBoundingClientRect().top - s.getBoundingClientRect().top + s.scrollTop,
      rowHeight: cell ? cell.offsetHeight : 0,
      gap: parseFloat(style.rowGap) || 0,
    };
  }

  const layout = computed(() => {
    const list = items.value;
    const { top, height, width, gridTop, rowHeight, gap } = view.value;
    if (!height || !rowHeight || !width) return { shown: list.slice(0, UNMEASURED), first: 0, cols: 0, padTop: 0, padBottom: 0 };
    const cols = Math.max(1, Math.floor((width + gap) / (minWidth + gap)));
    const rows = Math.ceil(list.length / cols);
    const pitch = rowHeight + gap;
    const first = Math.max(0, Math.floor((top - gridTop) / pitch) - SPARE_ROWS);
    const last = Math.min(rows - 1, Math.ceil((top - gridTop + height) / pitch) + SPARE_ROWS);
    return {
      shown: list.slice(first * cols, (last + 1) * cols),
      first: first * cols,
      cols,
      padTop: first * pitch,
      padBottom: Math.max(0, rows - 1 - last) * pitch,
    };
  });

  async function reveal(index) {
    const s = scroller.value;
    const { cols } = layout.value;
    if (!s || !cols) return;
    const { height, gridTop, rowHeight, gap } = view.value;
    const rowTop = gridTop + Math.floor(index / cols) * (rowHeight + gap);
    if (rowTop < s.scrollTop) s.scrollTop = rowTop;
    else if (rowTop + rowHeight > s.scrollTop + height) s.scrollTop = rowTop + rowHeight - height;
    measure();
    await nextTick();
  }

  let frame = 0;
  const later = () => {
    if (!frame) frame = requestAnimationFrame(() => ((frame = 0), measure()));
  };
  // The scroller and grid may come and go (another view takes their place): follow them.
  let detach = () => {};
  function attach([s, g]) {
    detach();
    detach = () => {};
    if (!s || !g) return;
    s.addEventListener('scroll', later, { passive: true });
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(later) : null;
    observer?.observe(s);
    observer?.observe(g);
    detach = () => {
      s.removeEventListener('scroll', later);
      observer?.disconnect();
    };
    measure();
  }
  watch([scroller, grid], attach, { immediate: true, flush: 'post' });
  // A new list's first cell is measured once it is drawn.
  watch(items, later, { flush: 'post' });
  onBeforeUnmount(() => {
    detach();
    if (frame) cancelAnimationFrame(frame);
  });

  return computed(() => ({
    items: layout.value.shown,
    first: layout.value.first,
    reveal,
    style: { paddingTop: `${layout.value.padTop}px`, paddingBottom: `${layout.value.padBottom}px` },
  }));
}
