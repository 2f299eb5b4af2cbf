import { isNativeShell } from '../../core/platform.js';
import { loadStore } from '../../core/native/store.js';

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
