import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeNative } from './fake.js';
import * as fs from './fs.js';
import * as path from './path.js';
import { openPath, openUrl } from './opener.js';
import * as win from './window.js';
import { getStore, loadStore } from './store.js';

let fake;
beforeEach(() => {
  fake = installFakeNative();
});
afterEach(() => fake.uninstall());

describe('fake file system', () => {
  it('writes in pieces through a handle, then reads, stats and lists', async () => {
    await fs.mkdir('/home/omni/Downloads/a/b', { recursive: true });
    const file = await fs.openForWrite('/home/omni/Downloads/a/b/ş.txt');
    expect(await file.write(new TextEncoder().encode('mer'))).toBe(3);
    await file.write(new TextEncoder().encode('haba'));
    await file.close();
    expect(fake.fs.text('/home/omni/Downloads/a/b/ş.txt')).toBe('merhaba');
    expect(new TextDecoder().decode(await fs.readFile('/home/omni/Downloads/a/b/ş.txt'))).toBe('merhaba');
    expect(await fs.stat('/home/omni/Downloads/a/b/ş.txt')).toMatchObject({ isFile: true, isDirectory: false, size: 7 });
    expect(fake.fs.list('/home/omni/Downloads/a')).toEqual(['b']);
    await expect(file.write(new Uint8Array(1))).rejects.toBe('unknown file handle');
    expect(fake.fs.openHandles()).toBe(0);
    await fs.writeFile('/home/omni/Downloads/a/b/ş.txt', new Uint8Array([1, 2]));
    expect([...fake.fs.bytes('/home/omni/Downloads/a/b/ş.txt')]).toEqual([1, 2]);
  });

  it.each([
    ['reading a missing file', () => fs.readFile('/home/omni/yok.txt'), 'Dosya ya da klasör yok (os error 2)'],
    ['writing into a missing folder', () => fs.writeFile('/home/omni/yok/a.txt', new Uint8Array(1)), 'Dosya ya da klasör yok (os error 2)'],
    ['a folder without its parent', () => fs.mkdir('/home/omni/x/y'), 'Dosya ya da klasör yok (os error 2)'],
    ['removing a missing file', () => fs.remove('/home/omni/yok.txt'), 'Dosya ya da klasör yok (os error 2)'],
    ['removing a full folder', () => fs.remove('/home/omni/Downloads'), 'Klasör boş değil'],
    ['reading a folder', () => fs.readFile('/home/omni/Documents'), 'Bir klasör (os error 21)'],
    ['a path outside home', () => fs.writeFile('/etc/passwd', new Uint8Array(1)), 'Bu konuma erişim izni yok: /etc/passwd'],
    ['a path that climbs out', () => fs.exists('/home/omni/../other/a'), 'Bu konuma erişim izni yok: /home/omni/../other/a'],
    ['a relative path', () => fs.stat('a.txt'), 'Bu konuma erişim izni yok: a.txt'],
  ])('refuses %s', async (_, call, text) => {
    fake.fs.write('/home/omni/Downloads/keep.txt', 'x');
    await expect(call()).rejects.toBe(text);
  });

  it('createNew claims only a free name', async () => {
    fake.fs.write('/home/omni/Downloads/r.pdf', 'keep');
    await expect(fs.openForWrite('/home/omni/Downloads/r.pdf', { createNew: true })).rejects.toBe('Dosya zaten var (os error 17)');
    expect(fake.fs.text('/home/omni/Downloads/r.pdf')).toBe('keep');
    const file = await fs.openForWrite('/home/omni/Downloads/r (1).pdf', { createNew: true });
    await file.close();
    expect(fake.fs.list('/home/omni/Downloads')).toEqual(['r (1).pdf', 'r.pdf']);
  });

  it('removes a folder with its content, and exists follows', async () => {
    fake.fs.write('/home/omni/Desktop/p/q/r.txt', 'x');
    expect(await fs.exists('/home/omni/Desktop/p/q/r.txt')).toBe(true);
    await fs.remove('/home/omni/Desktop/p', { recursive: true });
    expect(await fs.exists('/home/omni/Desktop/p/q')).toBe(false);
    expect(fake.fs.list('/home/omni/Desktop')).toEqual([]);
  });
});

describe('fake path, opener, window and store', () => {
  it.each([
    [() => path.resolveDirectory('download'), '/home/omni/Downloads'],
    [() => path.resolveDirectory('appData', 'logs/x.log'), '/home/omni/.local/share/com.mirola.omnidesk/logs/x.log'],
    [() => path.join('/home/omni', 'a/./b', '../c.txt'), '/home/omni/a/c.txt'],
    [() => path.join('a', '/abs', 'b'), '/abs/b'],
    [() => path.dirname('/home/omni/a.txt'), '/home/omni'],
    [() => path.basename('/home/omni/a.tar.gz', '.gz'), 'a.tar'],
    [() => path.extname('/home/omni/a.tar.gz'), 'gz'],
    [() => path.extname('/home/omni/.bashrc'), ''],
    [() => path.normalize('a/b/..'), 'a/'],
    [() => path.isAbsolute('a/b'), false],
  ])('case %#', async (call, expected) => {
    expect(await call()).toEqual(expected);
  });

  it('refuses an unknown base folder', async () => {
    await expect(path.resolveDirectory('music')).rejects.toBe('unknown base directory: music');
  });

  it('records what was opened and refuses what the host refuses', async () => {
    await openUrl('https://mirola.app/x');
    await openPath('/home/omni/Downloads/a.zip');
    await expect(openUrl('file:///etc/passwd')).rejects.toBe('forbidden url: file:///etc/passwd');
    await expect(openPath('/tmp/a')).rejects.toBe('Bu konuma erişim izni yok: /tmp/a');
    expect(fake.opened).toEqual(['https://mirola.app/x', '/home/omni/Downloads/a.zip']);
  });

  it('keeps the window state', async () => {
    await win.hideWindow();
    expect(await win.isVisible()).toBe(false);
    await win.focusWindow();
    await win.toggleMaximize();
    await win.setFullscreen(true);
    expect(fake.window).toEqual({ visible: true, focused: true, minimized: false, maximized: true, fullscreen: true });
    expect(await win.innerSize()).toEqual({ width: 1280, height: 800 });
  });

  it('answers the whole store set on one rid per file', async () => {
    expect(await getStore('a.json')).toBeNull();
    const a = await loadStore('a.json');
    await a.set('k', { v: 1 });
    expect([await a.has('k'), await a.keys(), await a.entries(), await a.length()]).toEqual([true, ['k'], [['k', { v: 1 }]], 1]);
    expect(await (await getStore('a.json')).get('k')).toEqual({ v: 1 });
    await a.clear();
    expect(await a.length()).toBe(0);
  });

  it('is window.__FAKE__ for browser tests, and leaves with uninstall', () => {
    expect(window.__FAKE__).toBe(fake);
    fake.uninstall();
    expect(window.__FAKE__).toBeUndefined();
    expect(window.__OMNIDESK__).toBeUndefined();
  });
});
