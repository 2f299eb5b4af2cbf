import PrimeTabs from 'primevue/tabs';
import { defineComponent, h, nextTick, onBeforeUnmount, onMounted, onUpdated, ref, watch } from 'vue';

// The kit's tabs as screens use them: when the strip is wider than the
// screen it scrolls, with arrows, and the active tab is always in view. A
// screen that shows its tab's content itself (no kit panels) leaves the
// tabs pointing at no panel: that pointer is dropped, so that assistive
// technology is not sent to nothing.
export const Tabs = defineComponent({
  name: 'ScreenTabs',
  inheritAttrs: false,
  props: { value: { type: [String, Number], default: undefined } },
  setup(props, { attrs, slots }) {
    const tabs = ref(null);
    const root = () => tabs.value && tabs.value.$el;
    const reveal = () =>
      nextTick(() => {
        const active = root() && root().querySelector('[data-pc-name="tab"][data-p-active="true"]');
        if (active) active.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      });
    function dropDangling() {
      for (const tab of root() ? root().querySelectorAll('[role=tab][aria-controls]') : []) {
        if (!document.getElementById(tab.getAttribute('aria-controls'))) tab.removeAttribute('aria-controls');
      }
    }
    // When the strip changes size (the window did), only the strip scrolls,
    // sideways, to keep the active tab in view: nothing else of the page moves.
    function keepInStrip() {
      const strip = root() && root().querySelector('.p-tablist-content');
      const active = strip && strip.querySelector('[data-pc-name="tab"][data-p-active="true"]');
      if (!active) return;
      // The arrows lie over the strip's ends.
      const arrow = (which) => root().querySelector(`.p-tablist-${which}-button`)?.getBoundingClientRect().width || 0;
      const s = strip.getBoundingClientRect();
      const a = active.getBoundingClientRect();
      const [left, right] = [s.left + arrow('prev'), s.right - arrow('next')];
      if (a.left < left) strip.scrollLeft -= left - a.left;
      else if (a.right > right) strip.scrollLeft += a.right - right;
    }
    let resized = null;
    watch(() => props.value, reveal);
    watch(() => props.value, () => nextTick(dropDangling));
    onMounted(reveal);
    onMounted(dropDangling);
    onMounted(() => {
      if (typeof ResizeObserver !== 'function' || !root()) return;
      resized = new ResizeObserver(keepInStrip);
      resized.observe(root());
    });
    onBeforeUnmount(() => resized && resized.disconnect());
    onUpdated(dropDangling);
    return () => h(PrimeTabs, { ...attrs, value: props.value, scrollable: true, ref: tabs }, slots);
  },
});
