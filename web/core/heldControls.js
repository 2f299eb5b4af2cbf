import { nextTick, reactive } from 'vue';

// Controls that act at once (switches, checkboxes, selects) show what holds.
// shown(id, held) is the value control `id` shows: the one it is being set to
// while its call runs, else `held`, the value the store holds. set(id, next,
// act) runs act(next), one call per control at a time; act updates the store
// before it ends, and throws or answers false when the change did not hold.
// Then the control shows `held` again (the kit's control is redrawn from
// it) and a thrown error goes to fail(error), so the user sees why. Answers
// whether the change held. busy(id) tells whether the control's call runs.
export function useHeldControls(fail = () => {}) {
  const pending = reactive(new Map());

  async function set(id, next, act) {
    if (pending.has(id)) return false;
    pending.set(id, next);
    try {
      await nextTick();
      return (await act(next)) !== false;
    } catch (e) {
      fail(e);
      return false;
    } finally {
      pending.delete(id);
    }
  }

  return {
    shown: (id, held) => (pending.has(id) ? pending.get(id) : held),
    set,
    busy: (id) => pending.has(id),
  };
}
