import { defineStore } from 'pinia';
import { readTasks, writeTasks } from './downloadsNative.js';
import { uniqueTaskName } from './names.js';

// The list of download tasks the panel shows, newest first.

const PERSISTED = ['id', 'name', 'status', 'loaded', 'total', 'path', 'srcPath', 'folder'];

function persistedForm(task) {
  const out = {};
  for (const key of PERSISTED) if (task[key] !== undefined) out[key] = task[key];
  if (out.status === 'downloading') out.status = 'paused';
  return out;
}

export const useDownloadsStore = defineStore('downloads', {
  state: () => ({ tasks: [], unseen: 0, nextId: 0, hydrated: false }),
  getters: {
    activeCount: (s) => s.tasks.filter((t) => t.status === 'downloading').length,
  },
  actions: {
    async hydrate() {
      if (this.hydrated) return;
      this.hydrated = true;
      const stored = await readTasks().catch(() => []);
      const list = Array.isArray(stored) ? stored.filter((t) => t && typeof t === 'object') : [];
      this.tasks = list.map((t) => {
        const { speed, eta, ...rest } = t;
        return { ...rest, status: rest.status === 'downloading' ? 'paused' : rest.status };
      });
      this.nextId = this.tasks.reduce((m, t) => Math.max(m, Number(t.id) || 0), 0);
    },
    uniqueName(name) {
      return uniqueTaskName(name, this.tasks.map((t) => t.name));
    },
    add(name, srcPath) {
      const task = { id: ++this.nextId, name, status: 'downloading', loaded: 0, total: 0 };
      if (srcPath) task.srcPath = srcPath;
      this.tasks.unshift(task);
      this.persist();
      return this.tasks[0];
    },
    update(id, patch) {
      const task = this.tasks.find((t) => t.id === id);
      if (!task) return;
      if (patch.status === 'done' && task.status !== 'done') this.unseen += 1;
      Object.assign(task, patch);
      if ('status' in patch) this.persist();
    },
    remove(id) {
      this.tasks = this.tasks.filter((t) => t.id !== id);
      this.persist();
    },
    clearFinished() {
      this.tasks = this.tasks.filter((t) => t.status === 'downloading' || t.status === 'paused');
      this.persist();
    },
    markSeen() {
      this.unseen = 0;
    },
    persist() {
      writeTasks(this.tasks.map(persistedForm)).catch(() => {});
    },
  },
});
