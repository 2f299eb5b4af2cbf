import { computed, ref } from 'vue';
import { useJobsStore } from './jobs.js';
import { errorText } from './native/bridge.js';
import { useBusy } from './busy.js';
import { takeOpenSessions } from './openSessions.js';

// The one native session of a server screen (database, Redis): its id, the
// connection state, the title and host its side panel shows, and the job the
// hub lists while it is open.
//   job: { id, label, path, icon }; open(sessionId, spec) and close(sessionId)
//   talk to the native side; flash(text) shows a failure and clearFlash()
//   takes an earlier one away once a connect succeeds; cleared() runs after
//   a disconnect, for the screen to forget what the session showed.
export function useServerSession({ job, open, close, flash, clearFlash, cleared }) {
  const jobs = useJobsStore();
  const sessionId = ref(null);
  const connected = ref(false);
  const busy = useBusy();
  const connecting = computed(() => busy.is('connect'));
  const listMode = ref(true);
  const title = ref('');
  const host = ref('');

  function opened(id, spec, name) {
    sessionId.value = id;
    connected.value = true;
    title.value = name;
    host.value = spec.host;
    jobs.start({ id: job.id, label: `${job.label}: ${name}`, path: job.path, icon: job.icon, cancel: disconnect, idle: true });
  }

  // Opens a session for `spec` under a new id, then runs loaded(spec) (the
  // screen's first loads) while the form still shows it connecting.
  async function openSession(spec, name, loaded) {
    const id = crypto.randomUUID();
    try {
      await open(id, spec);
      clearFlash?.();
      opened(id, spec, name);
      await loaded?.(spec);
    } catch (e) {
      flash(errorText(e));
    }
  }

  // Takes up the session of `kind` an earlier page left open (see
  // core/openSessions.js) as if it were opened here: found(record) answers
  // the spec and the name the screen shows for it, then loaded(spec) runs.
  async function takeUpSession(kind, found, loaded) {
    const [record] = (await takeOpenSessions(kind))[kind];
    if (!record || sessionId.value) return;
    const { spec, name } = found(record);
    opened(record.sessionId, spec, name);
    try {
      await loaded?.(spec);
    } catch (e) {
      flash(errorText(e));
    }
  }

  async function closeSession() {
    if (sessionId.value) await close(sessionId.value).catch(() => {});
    sessionId.value = null;
    connected.value = false;
    listMode.value = true;
    jobs.finish(job.id);
    cleared?.();
  }

  const connect = (spec, name, loaded) => busy.run('connect', () => openSession(spec, name, loaded));
  const disconnect = () => busy.run('disconnect', closeSession);
  const takeUp = (kind, found, loaded) => busy.run('connect', () => takeUpSession(kind, found, loaded));

  return { sessionId, connected, connecting, listMode, title, host, connect, disconnect, takeUp };
}
