import PrimeTabs from 'primevue/tabs';
import { defineComponent, h, nextTick, onMounted, onUpdated, ref, watch } from 'vue';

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
    watch(() => props.value, reveal);
    watch(() => props.value, () => nextTick(dropDangling));
    onMounted(reveal);
    onMounted(dropDangling);
    onUpdated(dropDangling);
    return () => h(PrimeTabs, { ...attrs, value: props.value, scrollable: true, ref: tabs }, slots);
  },
});
