import { computed, ref, shallowRef, watch } from 'vue';
import { defineStore } from 'pinia';
import { notesApi } from './notesApi.js';
import { allTags, indexNotes, visibleNotes } from './noteText.js';
import { latestWins } from '../../core/latest.js';

const SORT_KEY = 'notesSortBy';
const ASC_KEY = 'notesSortAsc';
const SORTS = ['date', 'title', 'color'];

function stored(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function keep(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // storage unavailable
  }
}

const listOf = (r) => (r.ok && Array.isArray(r.data) ? r.data : []);

// One loaded list with the filter index built once for it.
function indexedList() {
  const items = shallowRef([]);
  const index = shallowRef(new Map());
  const set = (list) => {
    items.value = list;
    index.value = indexNotes(list);
  };
  return { items, index, set };
}

// The notes screen's lists, filters and sort, and the Telegram link.
export const useNotesStore = defineStore('notes', () => {
  const all = indexedList();
  const archived = indexedList();
  const inFolder = indexedList();
  const folders = ref([]);
  const selectedFolder = ref(null);
  const archiveMode = ref(false);
  const tag = ref('');
  const search = ref('');
  const sortBy = ref(SORTS.includes(stored(SORT_KEY)) ? stored(SORT_KEY) : 'date');
  const sortAsc = ref(stored(ASC_KEY) === '1');
  const loading = ref(false);
  const telegram = ref({ isLinked: false, username: '', botUrl: '' });
  const folderLoad = latestWins();

  watch(sortBy, (v) => keep(SORT_KEY, v));
  watch(sortAsc, (v) => keep(ASC_KEY, v ? '1' : '0'));

  const source = computed(() => (archiveMode.value ? archived : selectedFolder.value != null ? inFolder : all));
  const tags = computed(() => allTags(all.index.value));
  const visible = computed(() =>
    visibleNotes(source.value.items.value, source.value.index.value, {
      tag: tag.value,
      search: search.value,
      sortBy: sortBy.value,
      asc: sortAsc.value,
    }),
  );

  // The selected folder's notes; an answer for a folder left meanwhile is dropped.
  async function loadFolderNotes() {
    if (selectedFolder.value == null) return folderLoad.drop();
    const current = folderLoad.begin();
    const r = await notesApi.getFolderNotes(selectedFolder.value);
    if (current()) inFolder.set(listOf(r));
  }

  async function reloadAll() {
    loading.value = true;
    try {
      const jobs = [
        notesApi.getAll().then((r) => all.set(listOf(r))),
        notesApi.getFolders().then((r) => (folders.value = listOf(r))),
      ];
      if (selectedFolder.value != null) jobs.push(loadFolderNotes());
      if (archiveMode.value) jobs.push(notesApi.getArchived().then((r) => archived.set(listOf(r))));
      await Promise.all(jobs);
    } finally {
      loading.value = false;
    }
  }

  async function loadFolders() {
    folders.value = listOf(await notesApi.getFolders());
  }

  async function loadTelegram() {
    const r = await notesApi.telegramStatus();
    if (r.ok && r.data) telegram.value = { isLinked: Boolean(r.data.isLinked), username: r.data.username || '', botUrl: r.data.botUrl || '' };
  }

  async function selectFolder(folderId) {
    selectedFolder.value = folderId;
    archiveMode.value = false;
    tag.value = '';
    search.value = '';
    if (folderId == null) return folderLoad.drop();
    loading.value = true;
    try {
      await loadFolderNotes();
    } finally {
      loading.value = false;
    }
  }

  async function toggleArchiveMode() {
    archiveMode.value = !archiveMode.value;
    tag.value = '';
    search.value = '';
    if (!archiveMode.value) return;
    loading.value = true;
    try {
      archived.set(listOf(await notesApi.getArchived()));
    } finally {
      loading.value = false;
    }
  }

  // Puts a changed note into every loaded list that holds it.
  function replaceNote(note) {
    for (const list of [all, archived, inFolder]) {
      if (list.items.value.some((n) => n.id === note.id)) list.set(list.items.value.map((n) => (n.id === note.id ? note : n)));
    }
  }

  function reset() {
    for (const list of [all, archived, inFolder]) list.set([]);
    folders.value = [];
    selectedFolder.value = null;
    archiveMode.value = false;
    tag.value = '';
    search.value = '';
    telegram.value = { isLinked: false, username: '', botUrl: '' };
  }

  return {
    notes: all.items,
    archived: archived.items,
    folderNotes: inFolder.items,
    folders,
    selectedFolder,
    archiveMode,
    tag,
    search,
    sortBy,
    sortAsc,
    loading,
    telegram,
    tags,
    visible,
    reloadAll,
    loadFolders,
    loadTelegram,
    selectFolder,
    toggleArchiveMode,
    replaceNote,
    reset,
  };
});
