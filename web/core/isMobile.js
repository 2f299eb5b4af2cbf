import { computed, readonly, ref } from 'vue';

// True while the window is at most 640 pixels wide.
export const MOBILE_MAX_WIDTH = 640;
// Content goes single-column at this width and below.
export const NARROW_MAX_WIDTH = 760;
const width = ref(window.innerWidth);
window.addEventListener('resize', () => (width.value = window.innerWidth));
export const windowWidth = readonly(width);
export const isMobile = computed(() => width.value <= MOBILE_MAX_WIDTH);
export const isNarrow = computed(() => width.value <= NARROW_MAX_WIDTH);
