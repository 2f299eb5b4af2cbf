import { computed, ref } from 'vue';
import { defineStore } from 'pinia';
import { useJobsStore } from '../../core/jobs.js';
import { storageApi } from './storageApi.js';

const CLEAR_MS = 4000;

const queueId = () => `up:${Date.now()}:${Math.random().toString(36).slice(2, 7).padEnd(5, '0')}`;

// The file manager's upload queue: one upload in flight, in the order queued.
export const useStorageUploadsStore = defineStore('storageUploads', () => {
  const items = ref([]);
  const active = computed(() => items.value.filter((i) => i.status === 'queued' || i.status === 'uploading'));
  const pending = [];
  let running = false;

  function enqueue(files, folderId = null) {
    const jobs = useJobsStore();
    for (const file of files) {
      items.value.push({ id: queueId(), name: file.name, size: file.size, folderId, status: 'queued' });
      const item = items.value[items.value.length - 1];
      pending.push([item, file]);
      jobs.start({
        id: item.id,
        label: `Dosyalarım: ${file.name}`,
        path: folderId == null ? '/storage/files' : `/storage/files?folder=${folderId}`,
        icon: 'pi pi-folder-open',
      });
    }
    pump();
  }

  async function pump() {
    if (running) return;
    running = true;
    const jobs = useJobsStore();
    while (pending.length) {
      const [item, file] = pending.shift();
      item.status = 'uploading';
      let r;
      try {
        r = await storageApi.upload(file, item.folderId, (sent, total) => {
          if (total > 0) jobs.update(item.id, { progress: sent / total });
        });
      } catch (e) {
        r = { ok: false, error: e && e.message };
      }
      if (r.ok) {
        item.status = 'done';
        jobs.finish(item.id, 'done');
      } else {
        item.status = 'error';
        item.error = r.error || 'Yüklenemedi';
        jobs.finish(item.id, 'error');
      }
      window.dispatchEvent(new CustomEvent('storage:uploaded', { detail: { folderId: item.folderId, ok: r.ok, name: item.name } }));
    }
    running = false;
    setTimeout(() => {
      items.value = items.value.filter((i) => i.status === 'queued' || i.status === 'uploading');
    }, CLEAR_MS);
  }

  return { items, active, enqueue };
});
