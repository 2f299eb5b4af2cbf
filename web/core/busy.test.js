import { describe, expect, it } from 'vitest';
import { useBusy } from './busy.js';

// An action that stays in flight until its test lets it end.
function pending() {
  let end;
  const done = new Promise((resolve, reject) => (end = { resolve, reject }));
  return { action: () => done, end };
}

describe('useBusy', () => {
  it('starts an action once while it runs, and again after it ended or failed', async () => {
    const busy = useBusy();
    const first = pending();
    const a = busy.run('save', first.action);
    const b = busy.run('save', () => 'second');
    expect([busy.is('save'), busy.any]).toEqual([true, true]);
    first.end.resolve('first');
    expect([await a, await b]).toEqual(['first', undefined]);
    expect([busy.is('save'), busy.any]).toEqual([false, false]);

    const failing = pending();
    const c = busy.run('save', failing.action);
    failing.end.reject(new Error('refused'));
    await expect(c).rejects.toThrow('refused');
    expect(await busy.run('save', () => 'again')).toBe('again');
  });

  it('keys by item: one item busy leaves the others free', async () => {
    const busy = useBusy();
    const calls = [];
    const remove = busy.guard(
      (row) => `remove:${row.id}`,
      (row) => (calls.push(row.id), new Promise((resolve) => setTimeout(resolve, 0))),
    );
    await Promise.all([remove({ id: 1 }), remove({ id: 1 }), remove({ id: 2 })]);
    expect(calls).toEqual([1, 2]);
  });
});
