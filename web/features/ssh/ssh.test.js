import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { numberOr, sshConnectionData, specOfForm, specOfRecord } from './sshApi.js';
import { hostColor, hostHash, setHostColor } from '../../core/hostColors.js';
import { dragRatio, dropZone, layoutTree, leaf, leafIds, movePane, removeLeaf, splitLeaf, swapLeaves } from './paneTree.js';
import { baseName, child, crumbs, entrySize, isSafeLocalName, parent, shownEntries } from './remotePath.js';
import { osc7Path, PROMPT_COMMAND_LINE } from './shellDir.js';
import { useSshStore } from './store.js';

describe('host colours', () => {
  it.each([
    ['', '#2DD4BF'],
    ['a', '#60A5FA'],
    ['server', '#FBBF24'],
  ])('%j → %s', (host, color) => expect(hostColor(host)).toBe(color));

  it('hashes as an unsigned 32-bit number', () => {
    expect(hostHash('a')).toBe(97);
    expect(hostHash('server')).toBe(3389140803);
  });

  it('a saved colour wins, and only for the host as typed', () => {
    setHostColor('Db.Local', '#F97316');
    expect(hostColor('Db.Local')).toBe('#F97316');
    expect(hostColor('db.local')).toBe('#38BDF8');
    expect(JSON.parse(localStorage.getItem('sshHostColors'))).toEqual({ 'Db.Local': '#F97316' });
    setHostColor('', '#F97316');
    expect(hostColor('')).toBe('#2DD4BF');
  });

  it('reads the stored map when the page loads, ignoring one it cannot read', async () => {
    localStorage.setItem('sshHostColors', '{"x":"#4ADE80"}');
    vi.resetModules();
    expect((await import('../../core/hostColors.js')).hostColor('x')).toBe('#4ADE80');
    localStorage.setItem('sshHostColors', '[oops');
    vi.resetModules();
    expect((await import('../../core/hostColors.js')).hostColor('x')).not.toBe('#4ADE80');
    localStorage.removeItem('sshHostColors');
  });
});

describe('pane tree', () => {
  const two = splitLeaf(leaf('a'), 'a', 'row', 'b');

  it('splits a leaf, the new one second or first', () => {
    expect(two).toEqual({ kind: 'split', dir: 'row', ratio: 0.5, first: leaf('a'), second: leaf('b') });
    expect(leafIds(splitLeaf(two, 'b', 'col', 'c', true))).toEqual(['a', 'c', 'b']);
    const three = splitLeaf(two, 'b', 'col', 'c');
    expect(three.first).toBe(two.first);
  });

  it('removes a leaf, a split with one child left becoming that child', () => {
    const three = splitLeaf(two, 'b', 'col', 'c');
    expect(removeLeaf(three, 'c')).toEqual(two);
    expect(removeLeaf(three, 'a')).toEqual({ kind: 'split', dir: 'col', ratio: 0.5, first: leaf('b'), second: leaf('c') });
    expect(removeLeaf(leaf('a'), 'a')).toBeNull();
    expect(removeLeaf(two, 'zz')).toBe(two);
  });

  it('swaps two leaves', () => {
    expect(leafIds(swapLeaves(splitLeaf(two, 'b', 'col', 'c'), 'a', 'c'))).toEqual(['c', 'b', 'a']);
  });

  it('lays out rectangles and dividers', () => {
    const tree = splitLeaf({ ...two, ratio: 0.25 }, 'b', 'col', 'c');
    const { panes, dividers } = layoutTree(tree);
    expect(panes).toEqual([
      { id: 'a', rect: { x: 0, y: 0, w: 25, h: 100 } },
      { id: 'b', rect: { x: 25, y: 0, w: 75, h: 50 } },
      { id: 'c', rect: { x: 25, y: 50, w: 75, h: 50 } },
    ]);
    expect(dividers.map((d) => [d.dir, d.at, d.rect])).toEqual([
      ['row', 25, { x: 0, y: 0, w: 100, h: 100 }],
      ['col', 50, { x: 25, y: 0, w: 75, h: 100 }],
    ]);
    expect(layoutTree(null)).toEqual({ panes: [], dividers: [] });
  });

  it.each([
    [50, 0, 100, 0.5],
    [5, 0, 100, 0.1],
    [99, 0, 100, 0.9],
    [300, 200, 400, 0.25],
  ])('ratio of pointer %d in a split from %d over %d px is %d', (p, start, size, r) => expect(dragRatio(p, start, size)).toBe(r));

  it.each([
    [0.1, 0.5, 'left'],
    [0.9, 0.1, 'right'],
    [0.5, 0.2, 'top'],
    [0.5, 0.8, 'bottom'],
    [0.5, 0.5, 'center'],
    [0.25, 0.25, 'center'],
    [0.2, 0.1, 'left'],
  ])('zone at (%d, %d) is %s', (x, y, zone) => expect(dropZone(x, y)).toBe(zone));

  it('moves a pane to a zone of another, swaps on the centre, ignores itself', () => {
    const three = splitLeaf(two, 'b', 'col', 'c');
    const moved = movePane(three, 'c', 'a', 'top');
    expect(moved.first).toEqual({ kind: 'split', dir: 'col', ratio: 0.5, first: leaf('c'), second: leaf('a') });
    expect(moved.second).toEqual(leaf('b'));
    expect(leafIds(movePane(three, 'a', 'c', 'center'))).toEqual(['c', 'b', 'a']);
    expect(movePane(three, 'a', 'a', 'left')).toBe(three);
  });
});

describe('connections', () => {
  it.each([
    ['', 22],
    ['abc', 22],
    [' 2222 ', 2222],
    [2200, 2200],
    [undefined, 22],
  ])('port %j → %d', (value, port) => expect(numberOr(value, 22)).toBe(port));

  const form = { name: '', host: ' h ', port: '', username: 'u', password: '', privateKey: 'KEY' };

  it('leaves out empty keys, and the key unless it is kept', () => {
    expect(sshConnectionData(form, false)).toEqual({ host: 'h', port: 22, username: 'u' });
    expect(sshConnectionData({ ...form, password: 'p' }, true)).toEqual({ host: 'h', port: 22, username: 'u', password: 'p', privateKey: 'KEY' });
    expect(specOfForm(form)).toEqual({ host: 'h', port: 22, username: 'u', privateKey: 'KEY' });
    expect(specOfRecord({ id: 3, name: 'n', connectionData: { host: 'h', port: 2 } })).toEqual({ name: 'n', host: 'h', port: 2 });
  });
});

describe('working directory', () => {
  it.each([
    ['file://box/home/a%20b', '/home/a b'],
    ['file:///tmp', '/tmp'],
    ['file://box/x/100%', '/x/100%'],
    ['file://box', null],
    ['nothing', null],
  ])('OSC 7 %j → %j', (payload, path) => expect(osc7Path(payload)).toBe(path));

  it('the PROMPT_COMMAND line is byte-exact', () => {
    expect(PROMPT_COMMAND_LINE).toBe(
      String.raw` export PROMPT_COMMAND='printf "\033]7;file://%s%s\007" "$HOSTNAME" "$PWD"'` + '\n',
    );
  });
});

describe('remote paths', () => {
  it.each([
    ['/', 'a', '/a'],
    ['/a/b', 'c', '/a/b/c'],
  ])('child(%j, %j) = %j', (folder, name, path) => expect(child(folder, name)).toBe(path));

  it.each([
    ['/a/b/', '/a'],
    ['/a/b', '/a'],
    ['/a', '/'],
    ['/', '/'],
    ['', '/'],
    ['a', '/'],
  ])('parent(%j) = %j', (folder, up) => expect(parent(folder)).toBe(up));

  it.each([
    ['/home/u/a.txt', 'a.txt'],
    ['C:\\Users\\u\\b.txt', 'b.txt'],
    ['c.txt', 'c.txt'],
    ['/home/u/', '/home/u/'],
  ])('base name of %j is %j', (path, name) => expect(baseName(path)).toBe(name));

  it('crumbs', () => {
    expect(crumbs('/var//log/')).toEqual([
      { label: '/', path: '/' },
      { label: 'var', path: '/var' },
      { label: 'log', path: '/var/log' },
    ]);
  });

  it.each([
    [0, ''],
    [undefined, ''],
    [500, '500 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
  ])('size %j shows %j', (bytes, text) => expect(entrySize(bytes)).toBe(text));

  it('shows folders first in Turkish order, without . and ..', () => {
    const names = ['.', '..', 'zeta', 'Çay', 'cam', 'ılık', 'Işık', 'b-dir', 'A-dir'];
    const entries = names.map((name) => ({ name, is_dir: name.endsWith('-dir') }));
    expect(shownEntries(entries).map((e) => e.name)).toEqual(['A-dir', 'b-dir', 'cam', 'Çay', 'ılık', 'Işık', 'zeta']);
  });

  it.each(['', '.', '..', 'a/b', 'a\\b', 'a\0b'])('%j is no local file name', (name) => expect(isSafeLocalName(name)).toBe(false));
  it.each(['a.txt', '.bashrc', '...'])('%j is a local file name', (name) => expect(isSafeLocalName(name)).toBe(true));
});

describe('download list', () => {
  beforeEach(() => setActivePinia(createPinia()));

  it('keeps the newest first, counts ids from 1, clears finished ones', () => {
    const s = useSshStore();
    const a = s.addDownload('a', '/d/a');
    const b = s.addDownload('b', '/d/b');
    const c = s.addDownload('c', '/d/c');
    expect([a, b, c]).toEqual([1, 2, 3]);
    s.settleDownload(a);
    s.settleDownload(b, 'Okuma hatası: x');
    expect(s.downloads.map((d) => [d.name, d.status, d.error])).toEqual([
      ['c', 'downloading', ''],
      ['b', 'error', 'Okuma hatası: x'],
      ['a', 'done', ''],
    ]);
    s.clearFinished();
    expect(s.downloads.map((d) => d.name)).toEqual(['c']);
    s.removeDownload(c);
    s.settleDownload(c);
    expect(s.downloads).toEqual([]);
  });
});
