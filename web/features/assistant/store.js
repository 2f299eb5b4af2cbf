import { computed, ref } from 'vue';
import { defineStore } from 'pinia';
import { localClock } from '../../core/clock.js';
import { toDate } from '../../core/format.js';
import { latestWins } from '../../core/latest.js';
import { assistantApi } from './assistantApi.js';

const MAX_STEPS = 40;
const WAIT_DEFAULT_S = 10;
const WAIT_MAX_S = 60;
const STOPPED = '⏹ Durduruldu.';
const FAILED = 'Asistan yanıt veremedi.';
const STEP_LIMIT = 'İş çok uzun sürdü, adım sınırına gelindi. "devam et" yazarak sürdürebilirsin.';

let nextId = 0;

const isText = (v) => typeof v === 'string';

// Waits `seconds`, or less when the signal aborts; resolves whether it was aborted.
function waitOrAbort(seconds, signal) {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve(true);
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve(signal.aborted);
    };
    const timer = setTimeout(done, seconds * 1000);
    signal.addEventListener('abort', done);
  });
}

// The assistant's conversation: the agent loop against the platform, the
// open confirmation, the attachment and the list of conversations.
export const useAssistantStore = defineStore('assistant', () => {
  const messages = ref([]);
  const loading = ref(false);
  const continuing = ref(false);
  const uploading = ref(false);
  const attached = ref(null);
  const pendingToken = ref(null);
  const conversationId = ref(null);
  const conversations = ref([]);
  const convLoading = ref(false);
  const progressKey = ref('');
  let controller = null;
  // The conversation on screen: a run or an opened conversation that another
  // one or newConversation followed adds nothing to what is shown.
  const shown = latestWins();

  const push = (role, text, extra = {}) => {
    messages.value.push({ id: ++nextId, at: Date.now(), role, text, ...extra });
  };
  const clearConfirms = () => {
    for (const m of messages.value) if (m.confirm) m.confirm = false;
  };
  const withHeld = (keys) => {
    const body = { ...keys };
    if (conversationId.value != null) body.conversationId = conversationId.value;
    return { ...body, ...localClock() };
  };

  // Handles one answer; true when the run goes on.
  function handle(d) {
    if (d.conversationId != null) conversationId.value = d.conversationId;
    if (d.status === 'continue') {
      continuing.value = true;
      pendingToken.value = null;
      if (d.message) push('tool', String(d.message));
      return true;
    }
    continuing.value = false;
    const text = d.message ? String(d.message) : '';
    if (d.status === 'confirmation') {
      const preview = d.preview && typeof d.preview === 'object' ? d.preview : {};
      const extra = { preview, confirm: true };
      if (isText(preview.subject)) extra.editSubject = preview.subject;
      if (isText(preview.body)) extra.editBody = preview.body;
      push('assistant', text, extra);
      pendingToken.value = d.resumeToken ?? null;
    } else if (d.status === 'clarification') {
      push('assistant', text, { options: Array.isArray(d.options) ? [...d.options] : [] });
      pendingToken.value = null;
    } else {
      const extra = {};
      if (Array.isArray(d.links)) extra.links = d.links;
      if (d.status === 'error') extra.error = true;
      push('assistant', text || '(boş yanıt)', extra);
      pendingToken.value = null;
    }
    return false;
  }

  async function steps(first, signal, mine) {
    let body = withHeld(first);
    for (let step = 0; step < MAX_STEPS; step++) {
      const r = await assistantApi.agent(body, signal);
      if (!mine()) return false;
      if (r.status === 429 && !signal.aborted) {
        const wait = Math.min(WAIT_MAX_S, r.retryAfter ?? WAIT_DEFAULT_S);
        push('tool', `Hız sınırı: ${wait} sn bekleniyor…`);
        if (await waitOrAbort(wait, signal)) {
          if (mine()) push('assistant', STOPPED);
          return false;
        }
        continue;
      }
      if (!r.ok) {
        if (signal.aborted && r.status === 0) push('assistant', STOPPED);
        else push('assistant', r.error || FAILED, { error: true });
        return false;
      }
      if (r.data === undefined || r.data === null || !handle(r.data)) return true;
      const next = {};
      if (conversationId.value != null) next.conversationId = conversationId.value;
      if (r.data.resumeToken != null) next.resumeToken = r.data.resumeToken;
      body = { ...next, ...localClock() };
    }
    return true;
  }

  async function run(first) {
    const own = new AbortController();
    controller = own;
    const mine = shown.begin();
    loading.value = true;
    progressKey.value = '';
    try {
      const finished = await steps(first, own.signal, mine);
      if (!finished) {
        if (mine()) pendingToken.value = null;
        return;
      }
      if (continuing.value) {
        continuing.value = false;
        push('assistant', STEP_LIMIT, { error: true });
      }
      await loadConversations();
    } finally {
      loading.value = false;
      continuing.value = false;
      if (controller === own) controller = null;
      progressKey.value = '';
    }
  }

  const confirmOpen = () => pendingToken.value != null && messages.value.some((m) => m.confirm);
  const confirming = computed(confirmOpen);

  function send(text) {
    const message = String(text ?? '').trim();
    if ((!message && !attached.value) || loading.value || confirmOpen() || uploading.value) return;
    const file = attached.value;
    push('user', file ? `📎 ${file.fileName}\n${message}` : message);
    attached.value = null;
    return run(file ? { message, attachedFile: file } : { message });
  }

  function respondConfirm(approve, message) {
    if (!confirmOpen() || loading.value) return;
    const resumeToken = pendingToken.value;
    clearConfirms();
    push('user', approve ? '✅ Onayladım' : '❌ İptal');
    const keys = { resumeToken, confirm: Boolean(approve) };
    if (approve) {
      const edits = {};
      if (message && message.editSubject != null) edits.subject = message.editSubject;
      if (message && message.editBody != null) edits.body = message.editBody;
      keys.edits = edits;
    }
    pendingToken.value = null;
    return run(keys);
  }

  // An older question's option cannot be picked while a confirmation waits.
  function pickOption(option, message) {
    if (loading.value || confirmOpen()) return;
    if (message) delete message.options;
    push('user', String(option));
    return run({ message: String(option) });
  }

  function recompose(message) {
    const directive = String((message && message.directive) || '').trim();
    if (!directive || loading.value || !confirmOpen()) return;
    const resumeToken = pendingToken.value;
    clearConfirms();
    push('user', `↺ ${directive}`);
    pendingToken.value = null;
    return run({ message: directive, resumeToken });
  }

  function stop() {
    if (controller) controller.abort();
  }

  async function upload(file) {
    if (uploading.value) return null;
    uploading.value = true;
    try {
      const r = await assistantApi.upload(file);
      if (!r.ok || !r.data || r.data.id == null) {
        attached.value = null;
        return r.error || 'Dosya yüklenemedi';
      }
      attached.value = {
        fileId: r.data.id,
        fileName: r.data.fileName || file.name,
        contentType: r.data.contentType || file.type,
      };
      return null;
    } finally {
      uploading.value = false;
    }
  }

  async function loadConversations() {
    convLoading.value = true;
    try {
      const r = await assistantApi.conversations();
      if (r.ok && Array.isArray(r.data)) conversations.value = r.data;
    } finally {
      convLoading.value = false;
    }
  }

  // Answers whether conversation `id` opened; null when another was opened or
  // a new one begun meanwhile (its answer is dropped, nothing failed).
  async function open(id) {
    if (loading.value) return false;
    const current = shown.begin();
    const r = await assistantApi.conversation(id);
    if (!current()) return null;
    if (!r.ok) return false;
    const list = (r.data && Array.isArray(r.data.messages) && r.data.messages) || [];
    conversationId.value = id;
    pendingToken.value = null;
    attached.value = null;
    messages.value = list.map((m) => {
      const at = toDate(m.createdAt);
      return { id: ++nextId, at: at ? at.getTime() : Date.now(), role: m.role, text: String(m.content ?? '') };
    });
    return true;
  }

  function newConversation() {
    stop();
    shown.drop();
    messages.value = [];
    pendingToken.value = null;
    conversationId.value = null;
    attached.value = null;
  }

  async function rename(id, title) {
    if (await assistantApi.rename(id, title)) await loadConversations();
  }

  async function remove(id) {
    const r = await assistantApi.remove(id);
    if (!r.ok) return;
    if (id === conversationId.value) newConversation();
    await loadConversations();
  }

  function onProgress(key) {
    if (loading.value) progressKey.value = key ? String(key) : '';
  }

  return {
    messages,
    loading,
    continuing,
    uploading,
    attached,
    pendingToken,
    confirming,
    conversationId,
    conversations,
    convLoading,
    progressKey,
    send,
    respondConfirm,
    pickOption,
    recompose,
    stop,
    upload,
    loadConversations,
    open,
    newConversation,
    clear: newConversation,
    rename,
    remove,
    onProgress,
  };
});
