import { afterEach, describe, expect, it, vi } from 'vitest';
import { openLink, registerLinkRouter, routeForLink } from './links.js';
import { webDevice } from './device.js';
import { localClock } from './clock.js';

describe('routeForLink', () => {
  it.each([
    ['mirola://share/AbC', '/share/AbC'],
    ['mirola://share', null],
    ['mirola://d/42/x', '/d/42/x'],
    ['mirola://watch/K7', '/media/watch-party/K7'],
    ['mirola://profile', '/profile'],
    ['mirola://profile/ayse', '/profile/ayse'],
    ['mirola://app/storage/notes', '/storage/notes'],
    ['mirola://s/xyz', null],
    ['mirola://other/1', null],
    ['https://api.mirola.app/watch/K7', '/media/watch-party/K7'],
    ['https://api.mirola.app//share//q', '/share/q'],
    ['not a url', null],
  ])('%s → %s', (link, route) => {
    expect(routeForLink(link)).toBe(route);
  });
});

describe('openLink on the web', () => {
  afterEach(() => vi.restoreAllMocks());
  it.each([
    ['https://example.org/a', true, 'tab'],
    ['http://127.0.0.1:8080/', true, 'tab'],
    ['mailto:destek@mirola.app', true, 'tab'],
    ['/storage/notes?x=1', true, '/storage/notes?x=1'],
    ['mirola://share/AbC', true, '/share/AbC'],
    ['javascript:alert(1)', false, null],
    ['data:text/html,<b>x</b>', false, null],
    ['file:///etc/passwd', false, null],
    ['//evil.example/x', false, null],
    ['mirola://s/xyz', false, null],
  ])('%s', async (link, opened, where) => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const push = vi.fn(async () => {});
    registerLinkRouter({ push });
    expect(await openLink(link)).toBe(opened);
    expect(open.mock.calls.map((c) => c[0])).toEqual(where === 'tab' ? [link] : []);
    expect(push.mock.calls.map((c) => c[0])).toEqual(where && where !== 'tab' ? [where] : []);
  });
});

describe('webDevice', () => {
  const chromeLinux = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36';
  it.each([
    [chromeLinux, 'Chrome · Linux'],
    [`${chromeLinux} Edg/120`.replace('X11; Linux x86_64', 'Windows NT 10.0'), 'Edge · Windows'],
    ['Mozilla/5.0 (Linux; Android 14) Chrome/120 Mobile Safari/537.36 OPR/80', 'Opera · Android'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Safari/604.1', 'Safari · iOS'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0; rv:120) Firefox/120', 'Firefox · macOS'],
    ['curl/8', 'Tarayıcı'],
    ['Mozilla/5.0 (X11; FreeBSD) Firefox/120', 'Firefox'],
  ])('%s', (ua, name) => {
    expect(webDevice(ua)).toEqual({ deviceName: name, platform: 'web' });
  });
});

describe('localClock', () => {
  it('writes the local time with its UTC offset', () => {
    const { clientTime, timeZone } = localClock(new Date(2026, 0, 5, 7, 8, 9));
    expect(clientTime).toMatch(/^2026-01-05T07:08:09[+-]\d\d:\d\d$/);
    expect(timeZone).toBeTruthy();
  });
});
