import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative } from './native/fake.js';

let fake;
let notify;
beforeEach(async () => {
  vi.resetModules();
  fake = installFakeNative({
    commands: {
      'plugin:window|is_visible': true,
      'plugin:window|is_focused': true,
      'plugin:window|is_minimized': false,
      'plugin:notification|is_permission_granted': false,
      'plugin:notification|request_permission': 'granted',
      'plugin:notification|notify': null,
    },
  });
  ({ notifyDesktop: notify } = await import('./desktopNotify.js'));
});
afterEach(() => fake.uninstall());

describe('desktop notifications', () => {
  it('none while the window is in front; one when minimised, asking permission once', async () => {
    await notify({ title: 'T', message: 'm' });
    expect(fake.callsOf('plugin:notification|notify')).toHaveLength(0);
    fake.on('plugin:window|is_minimized', true);
    await notify({ title: 'T', message: 'x'.repeat(200) });
    await notify({ title: 'T', message: 'y'.repeat(201) });
    const bodies = fake.callsOf('plugin:notification|notify').map((c) => c.args.body);
    expect(bodies).toEqual(['x'.repeat(200), `${'y'.repeat(197)}…`]);
    expect(fake.callsOf('plugin:notification|request_permission')).toHaveLength(1);
  });

  it('a failing window query counts as in front', async () => {
    fake.on('plugin:window|is_visible', () => {
      throw 'no window';
    });
    await notify({ title: 'T', message: 'm' });
    expect(fake.callsOf('plugin:notification|notify')).toHaveLength(0);
  });
});
