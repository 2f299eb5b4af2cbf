import { describe, expect, it } from 'vitest';
import { latestWins, queuedRun } from './latest.js';

describe('latestWins', () => {
  it('only the last request begun is current; drop makes all stale', () => {
    const latest = latestWins();
    const first = latest.begin();
    const second = latest.begin();
    expect([first(), second()]).toEqual([false, true]);
    latest.drop();
    expect(second()).toBe(false);
  });
});

describe('queuedRun', () => {
  it('calls during a run share one more run after it; a failed run does not stop the next', async () => {
    const releases = [];
    let runs = 0;
    const run = queuedRun(() => {
      runs += 1;
      return new Promise((resolve, reject) => releases.push(runs === 1 ? () => reject(new Error('x')) : resolve));
    });
    const first = run();
    const [second, third] = [run(), run()];
    expect(second).toBe(third);
    releases.shift()();
    await expect(first).rejects.toThrow('x');
    await Promise.resolve();
    await Promise.resolve();
    expect(runs).toBe(2);
    releases.shift()();
    await second;
    expect(runs).toBe(2);
  });
});
