import { ref } from 'vue';
import { defineStore } from 'pinia';

// The SFTP downloads of every panel of the page, newest first: {id, name,
// localPath, status "downloading" | "done" | "error", error}.
export const useSshStore = defineStore('ssh', () => {
  const downloads = ref([]);
  let nextId = 1;

  function addDownload(name, localPath) {
    const entry = { id: nextId++, name, localPath, status: 'downloading', error: '' };
    downloads.value = [entry, ...downloads.value];
    return entry.id;
  }

  // A removed entry stays removed.
  function settleDownload(id, error) {
    const entry = downloads.value.find((d) => d.id === id);
    if (!entry) return;
    entry.status = error === undefined ? 'done' : 'error';
    entry.error = error ?? '';
  }

  function removeDownload(id) {
    downloads.value = downloads.value.filter((d) => d.id !== id);
  }

  function clearFinished() {
    downloads.value = downloads.value.filter((d) => d.status === 'downloading');
  }

  return { downloads, addDownload, settleDownload, removeDownload, clearFinished };
});
