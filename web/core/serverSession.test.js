import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useJobsStore } from './jobs.js';
import { useServerSession } from './serverSession.js';

const JOB = { id: 'x-session', label: 'X', path: '/server/x', icon: 'pi pi-x' };

function session({ open = async () => null, close = async () => null } = {}) {
  const calls = { open: [], close: [], flashed: [], cleared: 0 };
  const s = useServerSession({
    job: JOB,
    open: (id, spec) => (calls.open.push([id, spec]), open(id, spec)),
    close: (id) => (calls.close.push(id), close(id)),
    flash: (text) => calls.flashed.push(text),
    cleared: () => (calls.cleared += 1),
  });
  return { s, calls };
}

describe('server session', () => {
  beforeEach(() => setActivePinia(createPinia()));

  it('connects under a new id, lists the job, and closes that id on disconnect even when closing fails', async () => {
    const { s, calls } = session({ close: async () => Promise.reject('gone') });
    const opened = vi.fn(() => expect(s.connecting.value).toBe(true));
    await s.connect({ host: 'db.local' }, 'app@db.local', opened);
    const [[id]] = calls.open;
    expect([s.sessionId.value, s.connected.value, s.connecting.value, s.title.value, s.host.value]).toEqual([id, true, false, 'app@db.local', 'db.local']);
    expect(opened).toHaveBeenCalledOnce();
    expect(useJobsStore().running.map((j) => [j.id, j.label, j.path])).toEqual([['x-session', 'X: app@db.local', '/server/x']]);

    s.listMode.value = false;
    await s.disconnect();
    expect(calls.close).toEqual([id]);
    expect([s.sessionId.value, s.connected.value, s.listMode.value, calls.cleared]).toEqual([null, false, true, 1]);
    expect(useJobsStore().running).toEqual([]);
  });

  it('a refused connection flashes its text and leaves no session or job', async () => {
    const { s, calls } = session({ open: async () => Promise.reject('password authentication failed') });
    await s.connect({ host: 'db.local' }, 'app@db.local');
    expect(calls.flashed).toEqual(['password authentication failed']);
    expect([s.sessionId.value, s.connected.value, s.connecting.value]).toEqual([null, false, false]);
    expect(useJobsStore().running).toEqual([]);
    await s.disconnect();
    expect(calls.close).toEqual([]);
  });

  it.each([
    ['connect', async () => {}, (s) => s.connect({ host: 'db.local' }, 'app@db.local'), 'open'],
    ['disconnect', (s) => s.connect({ host: 'db.local' }, 'app@db.local'), (s) => s.disconnect(), 'close'],
  ])('a second %s while the first runs does nothing', async (_, prepare, act, call) => {
    const { s, calls } = session();
    await prepare(s);
    await Promise.all([act(s), act(s)]);
    expect(calls[call]).toHaveLength(1);
  });
});
