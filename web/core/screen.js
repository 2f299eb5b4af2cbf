import { defineComponent, h, inject, onActivated, onDeactivated, onMounted, provide, readonly, ref, shallowReactive, watch } from 'vue';
import { useRoute } from 'vue-router';
import { useSignedIn } from './signedIn.js';

// Loads a screen's data when it is mounted, when the screen cache shows it
// again, and when the sign-in changes while it is shown (a hidden screen
// loads on being shown again anyway). Before the stored sign-in is read,
// nothing loads: the first load comes once it is.
export function useScreenRefresh(load) {
  const auth = useSignedIn();
  let shown = false;
  onMounted(() => {
    shown = true;
    if (auth.ready) load();
  });
  onActivated(() => {
    if (shown) return;
    shown = true;
    load();
  });
  onDeactivated(() => {
    shown = false;
  });
  watch(
    () => [auth.ready, auth.token],
    () => {
      if (shown && auth.ready) load();
    },
  );
}

const snapshot = (r) => ({
  path: r.path,
  fullPath: r.fullPath,
  query: r.query,
  params: r.params,
  hash: r.hash,
  name: r.name,
  meta: r.meta,
});

// The route of a screen kept in the screen cache: it follows the router only
// while the route is this screen's own path (the cache key), so a hidden
// screen sees no other screen's navigation.
export function useActiveRoute() {
  const route = useRoute();
  const own = route.path;
  const view = shallowReactive(snapshot(route));
  watch(
    () => route.fullPath,
    () => {
      if (route.path === own) Object.assign(view, snapshot(route));
    },
  );
  return view;
}

// Calls `apply()` each time the screen's route names one of the query `keys`
// (`?p=`, `?folder=`): when their values change while the screen is shown, and
// when the screen cache shows the screen again with one of them, the same
// values included. The first showing is the screen's own start.
export function useQueryVisits(route, keys, apply) {
  const values = () => keys.map((k) => route.query[k]);
  const named = () => values().some((v) => v !== undefined && v !== null && v !== '');
  let hidden = false;
  let applied = false;
  watch(values, () => {
    if (!named()) return;
    applied = true;
    apply();
  });
  onDeactivated(() => {
    hidden = true;
    applied = false;
  });
  onActivated(() => {
    if (!hidden) return;
    hidden = false;
    if (!applied && named()) apply();
    applied = false;
  });
}

const SCREEN_SHOWN = Symbol('screen shown');
const ALWAYS = readonly(ref(true));

// The frame of one screen in the screen cache: tells what lies inside whether
// the screen is shown (the cache keeps a hidden screen alive off the page).
export const ScreenFrame = defineComponent({
  name: 'ScreenFrame',
  setup(_, { slots }) {
    const shown = ref(true);
    onActivated(() => (shown.value = true));
    onDeactivated(() => (shown.value = false));
    provide(SCREEN_SHOWN, readonly(shown));
    return () => slots.default && slots.default();
  },
});

// True while the screen this component belongs to is shown; always true
// outside a screen (the shell's own dialogs).
export const useScreenShown = () => inject(SCREEN_SHOWN, ALWAYS);

// The kit's overlay component `Overlay` (a dialog, a drawer), placed on the
// body, shown only while its screen is: it hides with the screen and comes
// back with it, its own state kept.
export function shownWithScreen(Overlay) {
  return defineComponent({
    name: `Screen${Overlay.name}`,
    inheritAttrs: false,
    props: { visible: Boolean },
    setup(props, { attrs, slots }) {
      const shown = useScreenShown();
      return () => h(Overlay, { ...attrs, visible: props.visible && shown.value }, slots);
    },
  });
}

// The kit's component `Overlay` with a list it opens on the body (a
// dropdown): an open list closes when its screen hides, so it never stays
// over the next screen.
export function closedWithScreen(Overlay) {
  return defineComponent({
    name: `Screen${Overlay.name}`,
    inheritAttrs: false,
    setup(_, { attrs, slots }) {
      const shown = useScreenShown();
      const kit = ref(null);
      watch(shown, (now) => {
        if (!now && kit.value) kit.value.hide();
      });
      return () => h(Overlay, { ...attrs, ref: kit }, slots);
    },
  });
}
