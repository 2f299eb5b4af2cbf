import PrimeTabs from 'primevue/tabs';
import { defineComponent, h, nextTick, onMounted, ref, watch } from 'vue';

// The kit's tabs as screens use them: when the strip is wider than the
// screen it scrolls, with arrows, and the active tab is always in view.
export const Tabs = defineComponent({
  name: 'ScreenTabs',
  inheritAttrs: false,
  props: { value: { type: [String, Number], default: undefined } },
  setup(props, { attrs, slots }) {
    const tabs = ref(null);
    const reveal = () =>
      nextTick(() => {
        const active = tabs.value && tabs.value.$el.querySelector('[data-pc-name="tab"][data-p-active="true"]');
        if (active) active.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      });
    watch(() => props.value, reveal);
    onMounted(reveal);
    return () => h(PrimeTabs, { ...attrs, value: props.value, scrollable: true, ref: tabs }, slots);
  },
});
