import { isNativeShell } from '../../core/platform.js';
import { loadStore } from '../../core/native/store.js';
import { exists, mkdir, openForWrite, remove, rename } from '../../core/native/fs.js';
import { join, resolveDirectory } from '../../core/native/path.js';
import { openDialog } from '../../core/native/dialog.js';
import { openPath } from '../../core/native/opener.js';
import { numberedName } from './names.js';

// Everything of the downloads area that touches the disk or the program:
// the stored task list and settings, the download folder and its files.

const TASKS_KEY = 'downloads';

function storeFile(path, cache) {
  if (!cache.file) cache.file = loadStore(path).catch((e) => ((cache.file = null), Promise.reject(e)));
  return cache.file;
}
const tasksCache = {};
const settingsCache = {};

// The persisted task list ([] when none was stored).
export async function readTasks() {
  if (!isNativeShell) return JSON.parse(localStorage.getItem(TASKS_KEY) || '[]');
  return (await (await storeFile('downloads.json', tasksCache)).get('tasks')) || [];
}

export async function writeTasks(list) {
  if (!isNativeShell) return localStorage.setItem(TASKS_KEY, JSON.stringify(list));
  const f = await storeFile('downloads.json', tasksCache);
  await f.set('tasks', list);
  await f.save();
}

// The chosen download folder, or null (always null on the web).
export async function getDownloadDir() {
  if (!isNativeShell) return null;
  return (await (await storeFile('settings.json', settingsCache)).get('downloadDir')) ?? null;
}

export async function setDownloadDir(dir) {
  if (!isNativeShell) return;
  const f = await storeFile('settings.json', settingsCache);
  await f.set('downloadDir', dir);
  await f.save();
}

const EXISTS = /os error 17\b/;

// The download folder: the stored one, else the system's download folder
// with "omnidesk" (created and stored); null on the web or when none resolves.
export async function downloadDirectory() {
  if (!isNativeShell) return null;
  const stored = await getDownloadDir().catch(() => null);
  if (stored) return stored;
  try {
    const dir = await resolveDirectory('download', 'omnidesk');
    await mkdir(dir, { recursive: true }).catch(() => {});
    await setDownloadDir(dir).catch(() => {});
    return dir;
  } catch {
    return null;
  }
}

const PART = '.part';
const nameAt = (dir, name, n) => join(dir, n ? numberedName(name, n) : name);

// Claims the partial file of a download into `dir`: "<name>.part" for the
// first of the safe name, "base (n)ext" for n = 1, 2, … that is free under
// both names. Nothing that exists is opened, so no download replaces a file.
// Answers {path, file} with the partial file open for writing.
export async function claimFile(dir, name) {
  for (let n = 0; ; n++) {
    const target = await nameAt(dir, name, n);
    if (await exists(target)) continue;
    try {
      return { path: target + PART, file: await openForWrite(target + PART, { createNew: true }) };
    } catch (e) {
      if (!EXISTS.test(String(e))) throw e;
    }
  }
}

// Gives a whole partial file its final name, the next numbered one when
// another file took that name meanwhile; answers the final path. A path
// without ".part" (a task stored before) keeps its name.
export async function finishFile(path) {
  if (!path.endsWith(PART)) return path;
  const at = path.lastIndexOf('/');
  const [dir, name] = [path.slice(0, at), path.slice(at + 1, -PART.length)];
  for (let n = 0; ; n++) {
    const target = await nameAt(dir, name, n);
    try {
      await rename(path, target);
      return target;
    } catch (e) {
      if (!EXISTS.test(String(e))) throw e;
    }
  }
}

// A free folder name in `dir` ("Fotoğraflar", "Fotoğraflar (1)", …), created.
export async function claimFolder(dir, name) {
  for (let n = 0; ; n++) {
    const path = await join(dir, n ? `${name} (${n})` : name);
    if (!(await exists(path))) {
      await mkdir(path, { recursive: true });
      return path;
    }
  }
}

// Reopens a task's own file: emptied, or to append at its end.
export const reopenFile = (path, { append = false } = {}) => openForWrite(path, { append });

export const joinPath = (...parts) => join(...parts);
export const makeFolder = (path) => mkdir(path, { recursive: true }).catch(() => {});

export async function removeFile(path) {
  try {
    await remove(path);
    return true;
  } catch {
    return false;
  }
}

// The folder picker; null when cancelled or on the web.
export async function pickFolder() {
  if (!isNativeShell) return null;
  const chosen = await openDialog({ title: 'İndirme klasörünü seç', directory: true });
  return typeof chosen === 'string' ? chosen : null;
}

export const openLocalPath = (path) => openPath(path);
