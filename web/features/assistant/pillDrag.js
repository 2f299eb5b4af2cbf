import { reactive } from 'vue';

const DRAG_FROM_PX = 4;
const DOCK_FROM_PX = 40;

// The pill's pointer handling: a horizontal move of more than 4 px is a drag
// that moves the pill right (never left); released beyond 40 px it docks,
// released without a drag it opens.
export function usePillDrag({ onOpen, onDock }) {
  const state = reactive({ offset: 0, dragging: false, faded: false });
  let startX = null;

  const reset = () => {
    startX = null;
    Object.assign(state, { offset: 0, dragging: false, faded: false });
  };

  function down(event) {
    startX = event.clientX;
    if (event.currentTarget && event.currentTarget.setPointerCapture && event.pointerId !== undefined) {
      try {
        event.currentTarget.setPointerCapture(event.pointerId);
      } catch {
        // capture is a convenience only
      }
    }
  }

  function move(event) {
    if (startX === null) return;
    const dx = event.clientX - startX;
    if (!state.dragging && Math.abs(dx) > DRAG_FROM_PX) state.dragging = true;
    if (!state.dragging) return;
    state.offset = Math.max(0, dx);
    state.faded = state.offset > DOCK_FROM_PX;
  }

  function up() {
    if (startX === null) return;
    const { dragging, offset } = state;
    reset();
    if (!dragging) onOpen();
    else if (offset > DOCK_FROM_PX) onDock();
  }

  return { state, down, move, up, cancel: reset };
}
