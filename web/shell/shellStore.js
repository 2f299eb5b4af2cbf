import { ref } from 'vue';
import { defineStore } from 'pinia';

// Which section the side rail shows, and the mobile sheet.
export const useShellStore = defineStore('shell', () => {
  const activeParentId = ref('home');
  const mobileSheetOpen = ref(false);
  const mobileSheet = ref('');
  const selectParent = (id) => (activeParentId.value = id);
  function openMobileSheet(id) {
    mobileSheet.value = id;
    mobileSheetOpen.value = true;
  }
  const closeMobileSheet = () => (mobileSheetOpen.value = false);
  return { activeParentId, mobileSheetOpen, mobileSheet, selectParent, openMobileSheet, closeMobileSheet };
});
