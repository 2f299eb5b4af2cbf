import { computed, onBeforeUnmount, ref, watch } from 'vue';
import { defineStore } from 'pinia';

const REMOVE_MS = 1500;

// The work running right now, shown by the side rail per target path. A job
// with `idle` is something kept open (a session, an edit form) rather than
// work in progress.
export const useJobsStore = defineStore('jobs', () => {
  const jobs = ref([]);
  const running = computed(() =>
    jobs.value.filter((j) => j.status === 'running').sort((a, b) => a.startedAt - b.startedAt),
  );
  const byPath = computed(() => {
    const groups = new Map();
    for (const j of running.value) {
      if (!groups.has(j.path)) groups.set(j.path, []);
      groups.get(j.path).push(j);
    }
    return [...groups.values()].map((list) => {
      const first = list[0];
      const everyProgress = list.every((j) => typeof j.progress === 'number');
      return {
        path: first.path,
        icon: first.icon,
        startedAt: first.startedAt,
        count: list.length,
        progress: everyProgress ? list.reduce((s, j) => s + j.progress, 0) / list.length : undefined,
        label: list.length === 1 ? first.label : `${list.length} iş: ${list.map((j) => j.label).join(', ')}`,
        cancellable: list.some((j) => typeof j.cancel === 'function'),
        working: list.some((j) => !j.idle),
      };
    });
  });

  function start(job) {
    const entry = { ...job, startedAt: Date.now(), status: 'running' };
    jobs.value = [...jobs.value.filter((j) => j.id !== job.id), entry];
    return entry;
  }

  function update(id, fields) {
    const j = jobs.value.find((x) => x.id === id);
    if (j) Object.assign(j, fields);
  }

  function finish(id, status = 'done', note) {
    const j = jobs.value.find((x) => x.id === id);
    if (!j) return;
    j.status = status;
    j.note = note;
    if (status === 'done') j.progress = 1;
    else delete j.progress;
    setTimeout(() => {
      jobs.value = jobs.value.filter((x) => x !== j);
    }, REMOVE_MS);
  }

  async function cancelPath(path) {
    for (const j of running.value.filter((x) => x.path === path && typeof x.cancel === 'function')) {
      try {
        await j.cancel();
      } catch {
        // the job ends anyway
      }
      finish(j.id);
    }
  }

  return { jobs, running, byPath, start, update, finish, cancelPath };
});

// Keeps a job listed while `condition` holds, for edit forms of components.
export function trackJob(id, condition, { label, path, icon, close }) {
  const store = useJobsStore();
  const labelText = () => (typeof label === 'function' ? label() : label);
  let active = false;
  const stop = watch(
    condition,
    (on) => {
      if (on && !active) store.start({ id, label: labelText(), path, icon, cancel: close, idle: true });
      if (!on && active) store.finish(id);
      active = Boolean(on);
    },
    { immediate: true },
  );
  onBeforeUnmount(() => {
    stop();
    if (active) store.finish(id);
  });
}
