import PrimePassword from 'primevue/password';
import { defineComponent, h } from 'vue';

// The kit's password field as screens use it: without its strength pop-up
// (feedback off) its input claims no pop-up, so that assistive technology
// does not announce a list that never opens.
const NO_POPUP = { 'aria-expanded': undefined, 'aria-haspopup': undefined, 'aria-controls': undefined };

export const Password = defineComponent({
  name: 'ScreenPassword',
  inheritAttrs: false,
  setup(_, { attrs, slots }) {
    return () => {
      const off = attrs.feedback === false || attrs.feedback === 'false';
      return h(PrimePassword, off ? { ...attrs, inputProps: { ...NO_POPUP, ...(attrs.inputProps || attrs['input-props']) } } : attrs, slots);
    };
  },
});
