import { describe, expect, it } from 'vitest';
import { contentTypeFor, relPathFor, slugify, versionFileName, insertBeforeExtension } from './paths.js';
import { formatSize, timeAgo } from './display.js';

describe('root paths', () => {
  it.each([
    ['C:\\Users\\ali\\Belgeler', 'C/Users/ali/Belgeler'],
    ['/home/ali/Belgeler/', 'Belgeler'],
    ['/home/ali', 'home/ali'],
    ['/storage/emulated/0/DCIM', 'DCIM'],
    ['/srv/veri', 'srv/veri'],
    ['/Users/ali/Projeler/x', 'Projeler/x'],
  ])('%s → %s', (local, rel) => expect(relPathFor(local)).toBe(rel));
});

describe('content types', () => {
  it.each([
    ['md', 'text/markdown'],
    ['RAPOR.PDF', 'application/pdf'],
    ['notlar.txt', 'text/plain'],
    ['foto.JPEG', 'image/jpeg'],
    ['arsiv.tar.gz', 'application/octet-stream'],
    ['Makefile', 'application/octet-stream'],
  ])('%s → %s', (name, type) => expect(contentTypeFor(name)).toBe(type));
});

describe('file names', () => {
  it.each([
    ['rapor.pdf', 'rapor (v3).pdf'],
    ['README', 'README (v3)'],
    ['.env', '.env (v3)'],
    ['a.b.c', 'a.b (v3).c'],
  ])('version 3 of %s is %s', (name, out) => expect(versionFileName(name, 3)).toBe(out));
  it('keep-both puts the device before the extension', () => {
    expect(insertBeforeExtension('plan.md', ' (Ev PC)')).toBe('plan (Ev PC).md');
  });
});

describe('slugs', () => {
  it.each([
    ["Ali'nin MacBook'u", 1, 'ali-nin-macbook-u'],
    ['Çalışma Masası', 1, 'al-ma-masas'],
    ['', 7, 'device-7'],
    [null, 7, 'device-7'],
    ['Компьютер', 7, 'device-7'],
    ['--Ev  PC--', 2, 'ev-pc'],
  ])('%j (id %s) → %s', (name, id, slug) => expect(slugify(name, id)).toBe(slug));
  it('the same name gives the same slug every time', () => {
    expect(slugify('Компьютер', 7)).toBe(slugify('Компьютер', 7));
  });
});

describe('display', () => {
  const now = Date.parse('2026-01-10T12:00:00Z');
  it.each([
    [null, '—'],
    ['2026-01-10T11:59:30Z', 'şimdi'],
    ['2026-01-10T11:55:00Z', '5 dk önce'],
    ['2026-01-10T09:00:00Z', '3 sa önce'],
    ['2026-01-08T11:00:00Z', '2 gün önce'],
  ])('timeAgo %s', (at, text) => expect(timeAgo(at, now)).toBe(text));
  it.each([
    [0, '0 B'],
    [null, '0 B'],
    [512, '512 B'],
    [1536, '1.5 KB'],
    [1024 ** 6, '1024.0 PB'],
  ])('formatSize %s', (n, text) => expect(formatSize(n)).toBe(text));
});
