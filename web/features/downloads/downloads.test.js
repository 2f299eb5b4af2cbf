import { beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { etaText, safeName, uniqueTaskName } from './names.js';
import { useDownloadsStore } from './store.js';

describe('names', () => {
  it.each([
    ['.bashrc', '_bashrc'],
    ['...env', '_env'],
    ['a/b\\c.txt', 'a_b_c.txt'],
    ['a//b', 'a_b'],
    ['   ', 'indirilen-dosya'],
    ['', 'indirilen-dosya'],
    ['..', '_'],
    [' .. ', 'indirilen-dosya'],
    ['rapor.pdf', 'rapor.pdf'],
  ])('safe name of %j is %j', (name, safe) => expect(safeName(name)).toBe(safe));

  it.each([
    ['report.pdf', [], 'report.pdf'],
    ['report.pdf', ['report.pdf'], 'report (1).pdf'],
    ['report.pdf', ['report.pdf', 'report (1).pdf'], 'report (2).pdf'],
    ['.env', ['.env'], '.env (1)'],
    ['a.tar.gz', ['a.tar.gz'], 'a.tar (1).gz'],
    ['x', ['x', ...Array.from({ length: 999 }, (_, i) => `x (${i + 1})`)], 'x'],
  ])('unique name of %j among %j', (name, taken, unique) => expect(uniqueTaskName(name, taken)).toBe(unique));

  it.each([
    [59, '59sn'],
    [60, '1dk 0sn'],
    [125, '2dk 5sn'],
    [0.4, '0sn'],
    [-3, '0sn'],
    [undefined, ''],
    [Infinity, ''],
  ])('ETA of %s s', (s, text) => expect(etaText(s)).toBe(text));
});

describe('store', () => {
  beforeEach(() => {
    localStorage.clear();
    setActivePinia(createPinia());
  });
  const stored = () => JSON.parse(localStorage.getItem('downloads'));

  it('hydrate pauses running tasks, drops live values and continues the ids', async () => {
    localStorage.setItem(
      'downloads',
      JSON.stringify([
        { id: 7, name: 'a', status: 'downloading', loaded: 4, total: 10, speed: 3, eta: 2 },
        { id: 3, name: 'b', status: 'done', loaded: 1, total: 1 },
      ]),
    );
    const s = useDownloadsStore();
    await s.hydrate();
    expect(s.tasks[0]).toEqual({ id: 7, name: 'a', status: 'paused', loaded: 4, total: 10 });
    expect(s.add('c').id).toBe(8);
  });

  it.each([['not json'], ['{"a":1}']])('an unreadable list %j gives []', async (text) => {
    localStorage.setItem('downloads', text);
    const s = useDownloadsStore();
    await s.hydrate();
    expect(s.tasks).toEqual([]);
    expect(s.add('c').id).toBe(1);
  });

  it('unseen grows only on entering done; only status patches persist', () => {
    const s = useDownloadsStore();
    const t = s.add('a.txt', '/storage/download/f1');
    expect(stored()[0]).toEqual({ id: 1, name: 'a.txt', status: 'paused', loaded: 0, total: 0, srcPath: '/storage/download/f1' });
    s.update(t.id, { loaded: 5, total: 10, speed: 100 });
    expect(stored()[0].loaded).toBe(0);
    s.update(t.id, { status: 'done', loaded: 10 });
    s.update(t.id, { status: 'done' });
    expect(s.unseen).toBe(1);
    expect(stored()[0]).toMatchObject({ status: 'done', loaded: 10 });
    expect(stored()[0].speed).toBeUndefined();
    s.markSeen();
    expect(s.unseen).toBe(0);
  });

  it('clearFinished keeps downloading and paused tasks; activeCount counts running ones', () => {
    const s = useDownloadsStore();
    for (const status of ['downloading', 'paused', 'done', 'error']) s.update(s.add(status).id, { status });
    expect(s.activeCount).toBe(1);
    s.clearFinished();
    expect(s.tasks.map((t) => t.status)).toEqual(['paused', 'downloading']);
    expect(stored()).toHaveLength(2);
  });
});
