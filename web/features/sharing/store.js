import { ref } from 'vue';
import { defineStore } from 'pinia';
import { useJobsStore } from '../../core/jobs.js';
import { sizeText } from '../../core/format.js';
import { deleteLinkFor, fileShareApi, PUBLIC_WEB } from './sharingApi.js';

const POLL_MS = 600;
const cardSize = (bytes) => sizeText(bytes, { decimals: 2, trimZeros: true });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One public-link upload at a time, with its progress and resulting links.
export const useFileshareStore = defineStore('fileshare', () => {
  const uploading = ref(false);
  const percent = ref(0);
  const phase = ref('');
  const fileName = ref('');
  const totalSize = ref('');
  const error = ref('');
  const showResult = ref(false);
  const downloadLink = ref('');
  const deleteLink = ref('');

  // The percentage only grows and stays below 100 until the upload succeeded.
  function advance(value, jobs, jobId) {
    const p = Math.min(99, Math.round(value));
    if (!(p > percent.value)) return;
    percent.value = p;
    phase.value = `Yükleniyor… %${p}`;
    jobs.update(jobId, { progress: p / 100 });
  }

  async function poll(uploadId, running, jobs, jobId) {
    while (running.value) {
      const r = await fileShareApi.progress(uploadId);
      if (!running.value) return;
      const p = r.ok && r.data ? r.data.percent : undefined;
      if (typeof p === 'number' && p > percent.value) advance(p, jobs, jobId);
      else if (percent.value === 0) phase.value = 'Yükleniyor…';
      await sleep(POLL_MS);
    }
  }

  async function uploadFile(file) {
    if (uploading.value) return;
    const jobs = useJobsStore();
    reset();
    uploading.value = true;
    phase.value = 'Hazırlanıyor…';
    fileName.value = file.name;
    totalSize.value = cardSize(file.size);
    const jobId = `fileshare:${Date.now()}`;
    jobs.start({ id: jobId, label: `Dosya Paylaşım: ${file.name}`, path: '/sharing/files', icon: 'pi pi-upload', progress: 0 });
    const fail = (text) => {
      error.value = text;
      uploading.value = false;
      jobs.finish(jobId, 'error');
    };

    const started = await fileShareApi.start(file.name, file.size);
    if (!started.ok || !started.data) return fail(started.error || 'Yükleme başlatılamadı');
    const uploadId = started.data.uploadId;
    const running = { value: true };
    poll(uploadId, running, jobs, jobId);
    const r = await fileShareApi.upload(uploadId, file, (sent, total) => {
      if (total > 0 && running.value) advance((sent / total) * 100, jobs, jobId);
    });
    running.value = false;
    if (!r.ok) return fail(r.error || 'Yükleme başarısız');
    const d = r.data || {};
    percent.value = 100;
    phase.value = 'Tamamlandı!';
    downloadLink.value = d.downloadUrl || `${PUBLIC_WEB}/d/${encodeURIComponent(d.id)}`;
    deleteLink.value = d.deleteUrl || deleteLinkFor(d.id, d.deleteToken);
    window.dispatchEvent(new Event('fileshare:uploaded'));
    showResult.value = true;
    uploading.value = false;
    jobs.finish(jobId, 'done');
  }

  function reset() {
    showResult.value = false;
    uploading.value = false;
    percent.value = 0;
    phase.value = '';
    fileName.value = '';
    totalSize.value = '';
    downloadLink.value = '';
    deleteLink.value = '';
    error.value = '';
  }

  return { uploading, percent, phase, fileName, totalSize, error, showResult, downloadLink, deleteLink, uploadFile, reset };
});
