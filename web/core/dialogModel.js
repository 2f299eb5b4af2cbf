import { computed } from 'vue';

// A dialog's v-model that is open while `target` holds something; closing the
// dialog clears the target.
export const shownWhile = (target) =>
  computed({
    get: () => Boolean(target.value),
    set: (shown) => {
      if (!shown) target.value = null;
    },
  });
