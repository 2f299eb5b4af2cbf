import { computed, onActivated, onDeactivated, onMounted, onUnmounted, ref, watch } from 'vue';
import { useAssistantStore } from './store.js';
import { useNotificationsStore } from '../../core/notifications.js';
import { WINDOW_EVENTS } from '../../core/events.js';

// The floating panel's state, shared by everything that shows it.
const panelMin = ref(true);
const unseen = ref(0);
const docked = ref(false);
const visible = computed(() => !panelMin.value);

function open() {
  docked.value = false;
  panelMin.value = false;
  unseen.value = 0;
}
const minimize = () => {
  panelMin.value = true;
};
const toggle = () => (panelMin.value ? open() : minimize());
const dock = () => {
  docked.value = true;
};

export function useAssistantPanel() {
  return { panelMin, unseen, docked, visible, open, minimize, toggle, dock, assistant: useAssistantStore() };
}

const NOTICE_LENGTH = 160;

// Whether the assistant's own page shows the conversation: the answers it
// shows there raise no notice.
const chatOnPage = ref(false);
export function useChatOnPage() {
  const on = () => (chatOnPage.value = true);
  const off = () => (chatOnPage.value = false);
  onMounted(on);
  onActivated(on);
  onDeactivated(off);
  onUnmounted(off);
}

// Raises a notice for every answer that arrives while the panel is reduced
// and the assistant's page does not show the conversation; installed once by the shell.
export function installAssistantNotifier() {
  const store = useAssistantStore();
  const notifications = useNotificationsStore();
  // Only growth of the same thread counts: a loaded conversation is no answer.
  watch(
    () => [store.messages, store.messages.length],
    ([list, count], [before, had]) => {
      const newest = list[count - 1];
      if (list !== before || !(count > had) || !panelMin.value || chatOnPage.value || !newest || newest.role !== 'assistant') return;
      unseen.value += 1;
      notifications.add({
        kind: newest.error ? 'error' : 'info',
        title: 'Asistan cevap verdi',
        message: newest.text.replace(/\s+/g, ' ').slice(0, NOTICE_LENGTH),
        source: 'assistant',
      });
    },
  );
  watch(panelMin, (min) => {
    if (!min) unseen.value = 0;
  });
  window.addEventListener(WINDOW_EVENTS.assistantOpen, () => {
    panelMin.value = false;
    unseen.value = 0;
  });
}
