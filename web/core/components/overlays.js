import { defineComponent, h, onBeforeUnmount, ref } from 'vue';
import PrimeDialog from 'primevue/dialog';
import PrimeDrawer from 'primevue/drawer';
import PrimeSelect from 'primevue/select';
import { closedWithScreen, shownWithScreen } from '../screen.js';
import { firstFocus, hideAround, pressDefault } from '../modalDialog.js';

let headers = 0;
// A dialog with a header of its own (a slot, no `header` text) points its
// name at an element the kit never draws: it is named by its header's
// heading instead, or by the whole header.
function nameByHeader(dialog) {
  const by = dialog.getAttribute('aria-labelledby');
  if (dialog.hasAttribute('aria-label') || (by && document.getElementById(by))) return;
  const header = dialog.querySelector('.p-dialog-header');
  const named = (header && header.querySelector('h1, h2, h3, h4, .p-dialog-title')) || header;
  if (!named) return;
  if (!named.id) named.id = `dialog-header-${++headers}`;
  dialog.setAttribute('aria-labelledby', named.id);
}

// Where the kit puts the focus when it opens: an element marked autofocus,
// else its close button. Ours start where our own dialogs do (the first
// field, else the default button, else the first thing Tab reaches in the
// content or the foot): that element is marked for the kit.
function markFirstFocus(dialog) {
  if (dialog.querySelector('[autofocus]')) return;
  for (const part of dialog.querySelectorAll('.p-dialog-content, .p-dialog-footer')) {
    const first = firstFocus(part);
    if (first !== part) return first.setAttribute('autofocus', '');
  }
}

// The kit's dialog with the manners of our own (core/modalDialog.js) that it
// lacks: while a modal one is open the page behind it is inert and hidden
// from assistive technology, Enter in one of its fields presses its default
// button, and it opens on its first field rather than on its close button.
// (Role, name, Tab, Escape and focus return are the kit's own.)
const KitDialog = defineComponent({
  name: 'Dialog',
  inheritAttrs: false,
  setup(_, { attrs, slots }) {
    const kit = ref(null);
    let restore = null;
    let before = null;
    const container = () => kit.value && kit.value.container;
    function shown() {
      const modal = attrs.modal !== undefined && attrs.modal !== false;
      before = document.activeElement;
      if (container()) nameByHeader(container());
      if (container()) markFirstFocus(container());
      if (modal && !restore && container()) restore = hideAround(container().parentElement || container());
    }
    // Before the kit gives focus back to where it was: that must not be inert.
    function hidden() {
      if (restore) restore();
      restore = null;
    }
    // Taken away while open (its screen dropped it), the kit gives no focus
    // back: this does.
    onBeforeUnmount(() => {
      const open = Boolean(restore);
      hidden();
      const at = document.activeElement;
      const lost = !at || at === document.body || (container() && container().contains(at));
      if (open && lost && before && before.isConnected) before.focus();
    });
    const also = (mine, theirs) => (theirs ? [mine, theirs].flat() : mine);
    return () =>
      h(
        PrimeDialog,
        {
          ...attrs,
          ref: kit,
          onShow: also(shown, attrs.onShow),
          onHide: also(hidden, attrs.onHide),
          onKeydown: also((e) => container() && pressDefault(e, container()), attrs.onKeydown),
        },
        slots,
      );
  },
});

// The kit's dialog and drawer as screens use them: they hide with their
// screen; the kit's dropdown closes its open list when its screen hides.
export const Dialog = shownWithScreen(KitDialog);
export const Drawer = shownWithScreen(PrimeDrawer);
export const Select = closedWithScreen(PrimeSelect);
