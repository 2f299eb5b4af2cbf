import { onActivated, onDeactivated, onMounted, shallowReactive, watch } from 'vue';
import { useRoute } from 'vue-router';
import { useAuthStore } from '../auth/store.js';

// Loads a screen's data when it is mounted, when the screen cache shows it
// again, and when the sign-in changes while it is shown (a hidden screen
// loads on being shown again anyway). Before the stored sign-in is read,
// nothing loads: the first load comes once it is.
export function useScreenRefresh(load) {
  const auth = useAuthStore();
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
