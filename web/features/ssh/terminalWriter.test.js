import { describe, expect, it, vi } from 'vitest';
import { Terminal } from '@xterm/xterm';
import { terminalWriter } from './terminalWriter.js';

const lastLines = (term, n) => {
  const b = term.buffer.active;
  const out = [];
  for (let y = b.length - n; y < b.length; y++) out.push(b.getLine(y).translateToString(true));
  return out;
};

describe('terminalWriter', () => {
  it('keeps at most the high mark pending in the terminal and writes everything in order', async () => {
    const term = new Terminal({ cols: 20, rows: 5, scrollback: 1000, allowProposedApi: true });
    const spy = vi.spyOn(term, 'write');
    const write = terminalWriter(term, 1000);
    const encoder = new TextEncoder();
    for (let i = 0; i < 100; i++) write(encoder.encode(`${String(i).padStart(3, '0')}${'.'.repeat(95)}\r\n`));
    write('end');
    expect(spy.mock.calls.length).toBe(10);
    await vi.waitFor(() => expect(spy.mock.calls.length).toBe(101));
    await new Promise((resolve) => term.write('', resolve));
    const b = term.buffer.active;
    const starts = [];
    for (let y = 0; y < b.length; y++) {
      const m = /^(\d{3})\./.exec(b.getLine(y).translateToString(true));
      if (m) starts.push(Number(m[1]));
    }
    expect(starts).toEqual([...Array(100).keys()]);
    expect(lastLines(term, 1)[0].startsWith('end')).toBe(true);
    term.dispose();
  });

  it('takes more than the emulator would hold at once without losing a byte', async () => {
    const term = new Terminal({ cols: 80, rows: 24, scrollback: 10 });
    const write = terminalWriter(term);
    const chunk = new TextEncoder().encode(`${'A'.repeat(1023)}\n`.repeat(1024));
    for (let i = 0; i < 52; i++) write(chunk);
    write('\r\ndone');
    await vi.waitFor(() => expect(lastLines(term, 1)[0]).toBe('done'), { timeout: 55000, interval: 200 });
    term.dispose();
  });

  it('calls each chunk\'s written callback once the terminal has parsed it, in order', async () => {
    const term = new Terminal({ cols: 20, rows: 5, scrollback: 100 });
    const write = terminalWriter(term, 100);
    const done = [];
    const encoder = new TextEncoder();
    for (let i = 0; i < 5; i++) write(encoder.encode(`${i}`.repeat(60)), () => done.push(i));
    write('local text');
    expect(done).toEqual([]);
    await vi.waitFor(() => expect(done).toEqual([0, 1, 2, 3, 4]));
    term.dispose();
  });
});
