import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative } from '../core/native/fake.js';

let fake;
let current = null;
beforeEach(() => {
  vi.resetModules();
  fake = installFakeNative({ commands: { 'plugin:window|set_fullscreen': null } });
  Object.defineProperty(document, 'fullscreenElement', { get: () => current, configurable: true });
  document.exitFullscreen = vi.fn(async () => (current = null));
});
afterEach(() => fake.uninstall());

const request = (el) => {
  current = el;
  document.dispatchEvent(new Event('fullscreenchange'));
};
const windowCalls = () => fake.callsOf('plugin:window|set_fullscreen').map((c) => c.args.value);

describe('full-screen bridge', () => {
  it('shows the element over the page; a second request on it ends the full screen', async () => {
    const fs = await import('./fullscreen.js');
    fs.installFullscreenBridge();
    const video = document.createElement('video');
    document.body.appendChild(video);
    request(video);
    expect(video.classList.contains('app-fs-el')).toBe(true);
    expect(document.documentElement.classList.contains('app-fs')).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(document.exitFullscreen).toHaveBeenCalled();
    request(video);
    expect(fs.isAppFullscreen()).toBe(false);
    expect(video.classList.contains('app-fs-el')).toBe(false);
    expect(windowCalls()).toEqual([true, false]);
  });

  it('Escape and removing the element end it', async () => {
    const fs = await import('./fullscreen.js');
    fs.installFullscreenBridge();
    const a = document.createElement('div');
    document.body.appendChild(a);
    request(a);
    const esc = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    window.dispatchEvent(esc);
    expect(esc.defaultPrevented).toBe(true);
    expect(fs.isAppFullscreen()).toBe(false);
    request(a);
    a.remove();
    await new Promise((r) => setTimeout(r, 0));
    expect(fs.isAppFullscreen()).toBe(false);
    expect(document.documentElement.classList.contains('app-fs')).toBe(false);
  });
});
