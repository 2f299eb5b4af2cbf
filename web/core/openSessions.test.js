import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative } from './native/fake.js';

let fake;
afterEach(() => fake?.uninstall());

// A fresh page: the modules loaded again after the fake went in.
async function page(answer) {
  fake?.uninstall();
  fake = installFakeNative({ commands: { app_sessions: answer } });
  vi.resetModules();
  return import('./openSessions.js');
}

const open = { terminals: [{ sessionId: 't1' }], sftp: [{ sessionId: 's1' }], transfers: [], databases: [{ sessionId: 'd1' }], redis: [] };

describe('takeOpenSessions', () => {
  it('gives each kind once per page, to the screen that asks first, asking the program only for kinds not yet given', async () => {
    const { takeOpenSessions } = await page(open);
    expect(await takeOpenSessions('terminals', 'sftp')).toEqual({ terminals: [{ sessionId: 't1' }], sftp: [{ sessionId: 's1' }] });
    expect(await takeOpenSessions('terminals', 'databases')).toEqual({ terminals: [], databases: [{ sessionId: 'd1' }] });
    expect(await takeOpenSessions('databases')).toEqual({ databases: [] });
    expect(fake.callsOf('app_sessions')).toHaveLength(2);
    const again = await page(open);
    expect(await again.takeOpenSessions('terminals')).toEqual({ terminals: [{ sessionId: 't1' }] });
  });

  it.each([
    ['a failed call', () => {
      throw 'Command app_sessions not found';
    }],
    ['an answer without the kind', {}],
    ['null', null],
  ])('answers empty lists for %s', async (_, answer) => {
    const { takeOpenSessions } = await page(answer);
    expect(await takeOpenSessions('redis', 'sftp')).toEqual({ redis: [], sftp: [] });
  });
});
