import { afterEach, describe, expect, it, vi } from 'vitest';
import { imageKind, previewType, previewUrl } from './previewBlob.js';

afterEach(() => vi.restoreAllMocks());

describe('preview blobs', () => {
  it.each([
    ['pdf', '', 'application/octet-stream'],
    ['pdf', 'application/pdf', 'application/octet-stream'],
    ['svg', '', 'image/svg+xml'],
    ['image', 'image/png', 'image/png'],
    ['image', 'IMAGE/JPEG; charset=x', 'image/jpeg'],
    ['image', 'image/gif', 'image/gif'],
    ['image', 'image/webp', 'image/webp'],
    ['image', 'image/bmp', 'image/bmp'],
    ['image', 'image/avif', 'image/avif'],
    ['image', 'image/vnd.microsoft.icon', 'image/vnd.microsoft.icon'],
    ['image', 'foto.JPG', 'image/jpeg'],
    ['image', 'ekran görüntüsü.png', 'image/png'],
    ['image', 'simge.ico', 'image/x-icon'],
    ['image', 'image/svg+xml', 'application/octet-stream'],
    ['image', 'çizim.svg', 'application/octet-stream'],
    ['image', 'text/html', 'application/octet-stream'],
    ['image', 'sayfa.html', 'application/octet-stream'],
    ['image', 'constructor', 'application/octet-stream'],
    ['image', 'png', 'application/octet-stream'],
    ['image', '', 'application/octet-stream'],
    ['html', 'text/html', 'application/octet-stream'],
    ['text', 'text/plain', 'application/octet-stream'],
    ['', 'application/pdf', 'application/octet-stream'],
  ])('%s listed as "%s" is typed %s', (kind, declared, type) => expect(previewType(kind, declared)).toBe(type));

  it.each([
    ['image/svg+xml', 'svg'],
    ['Image/SVG+XML; charset=utf-8', 'svg'],
    ['logo.SVG', 'svg'],
    ['image/png', 'image'],
    ['svg.png', 'image'],
    ['', 'image'],
  ])('a picture listed as "%s" is of kind %s', (declared, kind) => expect(imageKind(declared)).toBe(kind));

  it("types the bytes by the kind, whatever the download's answer said", async () => {
    const made = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => (made.push(b), `blob:${made.length}`));
    const answer = new Blob(['<form action="/__ipc/x" method="post"></form>'], { type: 'text/html' });
    expect(previewUrl(answer, 'svg')).toBe('blob:1');
    expect(previewUrl(answer, 'image', 'foto.png')).toBe('blob:2');
    expect(previewUrl(await answer.arrayBuffer(), 'image', 'text/html')).toBe('blob:3');
    expect(made.map((b) => b.type)).toEqual(['image/svg+xml', 'image/png', 'application/octet-stream']);
    expect(await made[0].text()).toBe(await answer.text());
  });
});
