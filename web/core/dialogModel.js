import { computed, reactive, ref } from 'vue';

// A dialog's v-model that is open while `target` holds something; closing the
// dialog clears the target.
export const shownWhile = (target) =>
  computed({
    get: () => Boolean(target.value),
    set: (shown) => {
      if (!shown) target.value = null;
    },
  });

// The question asked before an action on one target (a row to delete):
// `ask(target)` opens it, `shown` is its dialog's v-model, `target` what it
// asks about; `confirm()` closes it and answers `action(target)`.
export function useQuestion(action) {
  const target = ref(null);
  return reactive({
    target,
    shown: shownWhile(target),
    ask: (t) => {
      target.value = t;
    },
    confirm: () => {
      const t = target.value;
      target.value = null;
      return t ? action(t) : undefined;
    },
  });
}
