import { apiClient } from '../../core/api.js';
import { isNativeShell } from '../../core/platform.js';
import { storageApi } from '../storage/storageApi.js';
import * as disk from './downloadsNative.js';
import { safeName } from './names.js';
import { useDownloadsStore } from './store.js';

// The downloads engine: file tasks from the platform API, saved bytes,
// URLs and (in the program) whole storage folders, each with pause, resume
// and cancel. In the program every file is written to a partial file
// ("<name>.part") claimed in the download folder, so no download replaces a
// file that exists, and gets its final name only when it is whole; a file
// task streams to its partial file as it arrives, and a paused or failed one
// keeps only that. On the web a file task keeps its bytes in memory and
// hands the finished file to the browser.

const PIECE = 4 << 20; // bytes per write of saved bytes
const ATTEMPTS = 3;
const NO_FOLDER = 'Klasör yok';
const WRITE_FAILED = 'Diske yazılamadı';
const FAILED = 'İndirilemedi';

// A transfer that broke off says so in Turkish, the system's own text after
// it; an HTTP status is told as it is.
const transferError = (text) => (!text || text === FAILED || /^HTTP \d+$/.test(text) ? text || FAILED : `${FAILED}: ${text}`);

const runs = new Map(); // task id → {controller, settled}
const sources = new Map(); // task id → {path, name}
const kept = new Map(); // task id → bytes of a paused file task (web)
const owned = new Map(); // task id → {path, written}: the file task's own file (program)
const jobs = new Map(); // task id → folder job

const store = () => useDownloadsStore();
const seg = encodeURIComponent;
const errorText = (e, fallback) => (typeof e === 'string' ? e : e && e.message) || fallback;

// Progress of one run: loaded and total on every report, speed and ETA
// sampled at most every 0.4 s.
function meter(id, from) {
  let at = Date.now();
  let since = from;
  return (loaded, total) => {
    const patch = { loaded, total };
    const now = Date.now();
    if (now - at >= 400) {
      const speed = (loaded - since) / ((now - at) / 1000);
      patch.speed = speed;
      if (speed > 0 && total > 0) patch.eta = Math.max(0, Math.round((total - loaded) / speed));
      at = now;
      since = loaded;
    }
    store().update(id, patch);
  };
}

// One run per task: a resume waits for the aborted run to settle, and a
// task already running is left alone.
async function exclusive(id, work) {
  const before = runs.get(id);
  if (before) {
    if (!before.controller.signal.aborted) return { ok: false };
    await before.settled;
    if (runs.has(id)) return { ok: false };
  }
  if (!store().tasks.some((t) => t.id === id)) return { ok: false, canceled: true };
  const entry = { controller: new AbortController() };
  entry.settled = work(entry.controller.signal).finally(() => {
    if (runs.get(id) === entry) runs.delete(id);
  });
  runs.set(id, entry);
  return entry.settled;
}

// Whether a ranged answer continues the bytes we hold: a 206 that starts at
// the offset and names the known total (when one is known).
const continues = (head, offset, knownTotal) =>
  head.status === 206 && head.rangeStart === offset && (!knownTotal || !head.total || head.total === knownTotal);

// ---- file tasks ----

export async function startDownload(path, name) {
  const s = store();
  const task = s.add(s.uniqueName(name), path);
  sources.set(task.id, { path, name: task.name });
  return runFile(task.id);
}

function runFile(id) {
  return exclusive(id, async (signal) => {
    const src = sources.get(id);
    store().update(id, { status: 'downloading', error: undefined });
    const r = isNativeShell ? await fileToDisk(id, src, signal) : await fileToMemory(id, src, signal);
    if (r.canceled) return { ok: false, canceled: true };
    const patch = { speed: undefined, eta: undefined };
    if (r.ok) store().update(id, { ...patch, status: 'done', ...(r.path ? { path: r.path } : {}) });
    else store().update(id, { ...patch, status: 'error', error: r.error });
    return r.ok ? { ok: true } : { ok: false, error: r.error };
  });
}

// Web: the bytes stay in memory until the file is whole.
async function fileToMemory(id, src, signal) {
  const task = store().tasks.find((t) => t.id === id);
  const knownTotal = task.total;
  let before = kept.get(id) || new Uint8Array(0);
  let r = { ok: true, status: 200, bytes: before };
  if (!(before.length > 0 && knownTotal > 0 && before.length >= knownTotal)) {
    const fetch = (offset) =>
      apiClient.download(src.path, {
        offset,
        signal,
        onProgress: meter(id, offset),
        onHead: (head) => offset === 0 || head.status === 200 || continues(head, offset, knownTotal),
      });
    r = await fetch(before.length);
    if (r.refused) {
      before = new Uint8Array(0);
      r = await fetch(0);
    }
    if (r.bytes && (r.ok || r.aborted)) {
      // A 206 continues the kept bytes (an abort before any answer keeps them); a 200 replaces them.
      const joined = before.length && r.status !== 200 ? concat([before, r.bytes]) : r.bytes;
      r = { ...r, bytes: joined };
    }
  }
  if (r.aborted) {
    kept.set(id, r.bytes || before);
    store().update(id, { loaded: (r.bytes || before).length });
    return { ok: false, canceled: true };
  }
  if (!r.ok) return { ok: false, error: transferError(r.error) };
  kept.delete(id);
  store().update(id, { loaded: r.bytes.length });
  browserSave(new Blob([r.bytes]), safeName(src.name));
  return { ok: true };
}

// Program: each piece goes to the task's own file as it arrives; a pause
// keeps what was written and the resume asks for the rest.
async function fileToDisk(id, src, signal) {
  const task = store().tasks.find((t) => t.id === id);
  const knownTotal = task.total;
  let own = owned.get(id);
  let file;
  try {
    if (!own && task.path) own = { path: task.path, written: 0, fresh: true };
    if (!own) {
      const dir = await disk.downloadDirectory();
      if (!dir) return { ok: false, error: NO_FOLDER };
      const claim = await disk.claimFile(dir, safeName(src.name)).catch((e) => ({ error: e }));
      if (claim.error) return { ok: false, error: /os error 2\b/.test(String(claim.error)) ? NO_FOLDER : errorText(claim.error, WRITE_FAILED) };
      own = { path: claim.path, written: 0 };
      file = claim.file;
      store().update(id, { path: claim.path });
    }
    owned.set(id, own);
    if (own.written > 0 && knownTotal > 0 && own.written >= knownTotal) return finish(id, own);
    if (!file) file = await disk.reopenFile(own.path, { append: !own.fresh });
    delete own.fresh;
  } catch (e) {
    if (file) await file.close().catch(() => {});
    return failWrite(id, own, e);
  }

  let writeError = null;
  // The body goes into the task's file as it arrives (in the program the
  // host writes it); `received` is what reached the file.
  const attempt = async (offset) => {
    const r = await apiClient.download(src.path, {
      offset,
      signal,
      onProgress: meter(id, offset),
      onHead: async (head) => {
        if (offset > 0 && head.status !== 200 && !continues(head, offset, knownTotal)) return false;
        if (offset > 0 && head.status === 200) {
          await file.close();
          file = await disk.reopenFile(own.path);
          own.written = 0;
        }
        return true;
      },
      intoFile: () => file,
    });
    own.written += r.received || 0;
    if (r.writeFailed) writeError = r.error;
    return r;
  };
  const startedAt = own.written;
  let r;
  try {
    r = await attempt(own.written);
    if (r.refused && !writeError) {
      await file.close();
      file = await disk.reopenFile(own.path);
      own.written = 0;
      r = await attempt(0);
    }
  } catch (e) {
    writeError = writeError || e;
  }
  await file.close().catch((e) => (writeError = writeError || e));
  if (writeError) return failWrite(id, own, writeError);
  store().update(id, { loaded: own.written });
  if (r.aborted) return { ok: false, canceled: true };
  if (!r.ok) {
    // What a failed run brought is dropped; a run from the start leaves no
    // partial file under the final name. Bytes kept from before stay.
    if (startedAt === 0) await forgetFile(id, own);
    return { ok: false, error: transferError(r.error) };
  }
  return finish(id, own);
}

// The whole file takes its final name.
async function finish(id, own) {
  try {
    const path = await disk.finishFile(own.path);
    owned.delete(id);
    return { ok: true, path };
  } catch (e) {
    return failWrite(id, own, e);
  }
}

// Removes the task's file; the next run claims a name anew.
async function forgetFile(id, own) {
  if (own) await disk.removeFile(own.path);
  owned.delete(id);
  store().update(id, { path: undefined, loaded: 0 });
}

// A failed write leaves nothing behind.
async function failWrite(id, own, e) {
  await forgetFile(id, own);
  return { ok: false, error: errorText(e, WRITE_FAILED) };
}

function concat(list) {
  const out = new Uint8Array(list.reduce((n, b) => n + b.length, 0));
  let at = 0;
  for (const b of list) out.set(b, (at += b.length) - b.length);
  return out;
}

// ---- saved bytes and URLs ----

export async function saveBytes(blobOrBytes, name) {
  const bytes = blobOrBytes instanceof Blob ? new Uint8Array(await blobOrBytes.arrayBuffer()) : new Uint8Array(blobOrBytes);
  const s = store();
  const task = s.add(s.uniqueName(name));
  s.update(task.id, { loaded: bytes.length, total: bytes.length });
  const r = await saveWhole(bytes, task.name);
  if (r.ok) s.update(task.id, { status: 'done', ...(r.path ? { path: r.path } : {}) });
  else s.update(task.id, { status: 'error', error: r.error });
  return { ok: r.ok, error: r.error };
}

async function saveWhole(bytes, name) {
  if (!isNativeShell) {
    browserSave(new Blob([bytes]), safeName(name));
    return { ok: true };
  }
  const dir = await disk.downloadDirectory();
  if (!dir) return { ok: false, error: NO_FOLDER };
  let claim;
  try {
    claim = await disk.claimFile(dir, safeName(name));
    for (let at = 0; at < bytes.length; at += PIECE) await claim.file.write(bytes.slice(at, at + PIECE));
    await claim.file.close();
    return { ok: true, path: await disk.finishFile(claim.path) };
  } catch (e) {
    if (claim) {
      await claim.file.close().catch(() => {});
      await disk.removeFile(claim.path);
    } else if (/os error 2\b/.test(String(e))) return { ok: false, error: NO_FOLDER };
    return { ok: false, error: errorText(e, WRITE_FAILED) };
  }
}

export async function saveFromUrl(url, name) {
  let res;
  try {
    res = await fetch(url);
  } catch (e) {
    return { ok: false, status: 0, error: errorText(e, 'Kaydedilemedi') };
  }
  if (!res.ok) return { ok: false, status: res.status, error: `HTTP ${res.status}` };
  let blob;
  try {
    blob = await res.blob();
  } catch (e) {
    return { ok: false, status: res.status, error: errorText(e, 'Kaydedilemedi') };
  }
  const r = await saveBytes(blob, name);
  return { ok: r.ok, status: res.status, error: r.error };
}

// ---- folders (program only) ----

// Lists a folder, up to three attempts.
async function listing(folderId) {
  let r;
  for (let i = 0; i < ATTEMPTS; i++) {
    r = await storageApi.items(folderId);
    if (r.ok) return r;
  }
  return r;
}

export async function downloadFolder(folderId, name) {
  if (!isNativeShell) return { ok: false, error: 'Klasör indirme sadece masaüstünde' };
  const dir = await disk.downloadDirectory();
  if (!dir) return { ok: false, error: NO_FOLDER };
  // The whole listing comes first: a folder that cannot be listed leaves no
  // local folder and no task.
  const folders = [];
  const files = [];
  const walk = async (id, rel) => {
    const r = await listing(id);
    if (!r.ok) throw new Error(r.error || 'Klasör listelenemedi');
    folders.push(rel);
    for (const item of (r.data && r.data.items) || []) {
      if (item.type === 'folder') await walk(item.id, [...rel, safeName(item.name)]);
      else if (item.fileId) {
        const size = Number(item.size ?? item.fileSize ?? 0) || 0;
        files.push({ src: `/storage/download/${seg(item.fileId)}`, rel, name: safeName(item.name), size });
      }
    }
  };
  let root;
  try {
    await walk(folderId, []);
    root = await disk.claimFolder(dir, safeName(name));
    for (const rel of folders) await disk.makeFolder(await disk.joinPath(root, ...rel));
    for (const f of files) f.dir = await disk.joinPath(root, ...f.rel);
  } catch (e) {
    return { ok: false, error: errorText(e, 'Klasör listelenemedi') };
  }
  const total = files.reduce((n, f) => n + f.size, 0);
  const task = store().add(`${name} (${files.length} dosya)`);
  store().update(task.id, { total, folder: true });
  jobs.set(task.id, { files, next: 0, done: 0, failed: 0, total, root });
  return runFolder(task.id);
}

function runFolder(id) {
  return exclusive(id, async (signal) => {
    const job = jobs.get(id);
    if (!job) return { ok: false, error: 'İş bulunamadı' };
    store().update(id, { status: 'downloading', error: undefined });
    while (job.next < job.files.length && !signal.aborted) {
      const f = job.files[job.next];
      const got = await folderFile(id, job, f, signal);
      if (got === null) break; // aborted: this file starts again on resume
      if (got === false) job.failed += 1;
      else job.done += got;
      job.next += 1;
      store().update(id, { loaded: job.done });
    }
    const patch = { speed: undefined, eta: undefined };
    if (signal.aborted) {
      store().update(id, { ...patch, status: 'paused' });
      return { ok: false, canceled: true };
    }
    jobs.delete(id);
    if (job.failed) {
      store().update(id, { ...patch, status: 'error', error: `${job.failed} dosya inemedi (3 denemeye rağmen)`, path: job.root });
      return { ok: false, error: `${job.failed} dosya inemedi` };
    }
    store().update(id, { ...patch, status: 'done', path: job.root });
    return { ok: true };
  });
}

// One file of a folder, up to three attempts, into a claimed name that
// each retry rewrites. Answers the bytes received, false after the last
// failed attempt, null when aborted; a failed or aborted file is removed.
async function folderFile(id, job, f, signal) {
  let path = null;
  for (let attempt = 0; attempt < ATTEMPTS && !signal.aborted; attempt++) {
    let file;
    try {
      if (path) file = await disk.reopenFile(path);
      else ({ path, file } = await disk.claimFile(f.dir, f.name));
      const onProgress = (n) => store().update(id, { loaded: job.done + n, total: job.total });
      const r = await apiClient.downloadStream(f.src, { signal, intoFile: () => file, onProgress });
      await file.close();
      file = null;
      if (r.ok) {
        await disk.finishFile(path);
        return r.loaded;
      }
      if (r.aborted) break;
    } catch {
      if (file) await file.close().catch(() => {});
    }
  }
  if (path) await disk.removeFile(path);
  return signal.aborted ? null : false;
}

// ---- controls ----

export function pauseDownload(id) {
  const run = runs.get(id);
  store().update(id, { status: 'paused', speed: undefined, eta: undefined });
  if (run) run.controller.abort();
}

export function resumeDownload(id) {
  const task = store().tasks.find((t) => t.id === id);
  if (!task) return Promise.resolve();
  if (jobs.has(id)) return runFolder(id);
  if (task.folder) return Promise.resolve();
  if (!sources.has(id)) {
    if (!task.srcPath) return Promise.resolve();
    sources.set(id, { path: task.srcPath, name: task.name });
  }
  return runFile(id);
}

export async function cancelDownload(id) {
  const run = runs.get(id);
  const task = store().tasks.find((t) => t.id === id);
  store().remove(id);
  if (run) {
    run.controller.abort();
    await run.settled;
  }
  await forgetTask(id, task);
}

// "Bitenleri Temizle": the finished and failed tasks leave the list, and the
// partial file a failed one kept goes with it.
export async function clearFinishedDownloads() {
  const leaving = store().tasks.filter((t) => t.status !== 'downloading' && t.status !== 'paused');
  store().clearFinished();
  for (const task of leaving) await forgetTask(task.id, task);
}

// Removes the partial file of a task that is not done and every memory of it.
async function forgetTask(id, task) {
  const own = owned.get(id) || (task && !task.folder && task.status !== 'done' && task.path ? { path: task.path } : null);
  if (isNativeShell && own) await disk.removeFile(own.path);
  for (const memory of [sources, kept, owned, jobs]) memory.delete(id);
}

export async function openDownloadDir() {
  const dir = await disk.getDownloadDir().catch(() => null);
  if (dir) await disk.openLocalPath(dir).catch(() => {});
}

export async function openDownloadedFile(path) {
  if (isNativeShell && path) await disk.openLocalPath(path).catch(() => {});
}

export async function chooseDownloadDir() {
  if (!isNativeShell) return null;
  const dir = await disk.pickFolder().catch(() => null);
  if (dir) await disk.setDownloadDir(dir).catch(() => {});
  return dir;
}

export async function deleteDownloadedFile(path) {
  if (!isNativeShell || !path) return false;
  return disk.removeFile(path);
}

export function browserSave(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name || 'indirilen-dosya';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
