import { ref } from 'vue';
import { defineStore } from 'pinia';
import { baseName } from './remotePath.js';
import { onTransferEnded } from './sshNative.js';

const transferKey = (t) => JSON.stringify([t.sessionId, t.remotePath, t.localPath]);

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

  // Downloads an earlier page started that still run: each is listed as
  // downloading until its end is told ("sftp://transfer_ended"). watchTransfers()
  // goes first, so an end told before the list arrives is kept for it.
  const takenUp = new Map(); // transfer key → entry id
  const endedEarly = new Map(); // transfer key → error text or null
  let watching = null;
  function watchTransfers() {
    watching ??= onTransferEnded((t) => {
      const key = transferKey(t);
      if (!takenUp.has(key)) return endedEarly.set(key, t.error ?? null);
      settleDownload(takenUp.get(key), t.error ?? undefined);
      takenUp.delete(key);
    }).catch(() => {});
    return watching;
  }
  function takeUpTransfers(list) {
    for (const t of list.filter((x) => x.direction === 'download')) {
      const key = transferKey(t);
      const id = addDownload(baseName(t.remotePath), t.localPath);
      if (endedEarly.has(key)) settleDownload(id, endedEarly.get(key) ?? undefined);
      else takenUp.set(key, id);
    }
  }

  return { downloads, addDownload, settleDownload, removeDownload, clearFinished, watchTransfers, takeUpTransfers };
});
