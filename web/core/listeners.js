import { onScopeDispose } from 'vue';
import { listen } from './native/bridge.js';

// Listens to a window event for the life of the calling component.
export function useWindowEvent(name, handler, options) {
  window.addEventListener(name, handler, options);
  onScopeDispose(() => window.removeEventListener(name, handler, options));
}

// Listens to a native event (handler(payload)) for the life of the calling
// component; a listener that is set up only after the component is gone is
// removed at once, and no event reaches the handler after it. Resolves when
// the listener is in place.
export function useNativeEvent(event, handler) {
  let gone = false;
  let stop = null;
  onScopeDispose(() => {
    gone = true;
    if (stop) stop();
  });
  return listen(event, (payload) => {
    if (!gone) handler(payload);
  }).then(
    (unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    },
    () => {},
  );
}
