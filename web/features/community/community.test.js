import { describe, expect, it } from 'vitest';
import JSZip from 'jszip';
import { averageRating, canCopy, canPreview, cutText, extensionOf, fileSize, topComment, zipEntries } from './fileKinds.js';
import { commentList } from './communityAppsApi.js';
import { compareTr } from '../../core/format.js';

describe('file kinds', () => {
  it.each([
    ['notes.TXT', 10, '.txt', true, true],
    ['.bashrc', 10, '', false, false],
    ['backup.tar.gz', 10, '.tar.gz', false, false],
    ['App.vue', 10, '.vue', true, true],
    ['logo.svg', 10, '.svg', true, false],
    ['paket.zip', 10, '.zip', true, false],
    ['edge.txt', 2097152, '.txt', true, true],
    ['over.txt', 2097153, '.txt', true, false],
  ])('%s (%i bytes)', (fileName, fileSize, ext, preview, copy) => {
    expect(extensionOf(fileName)).toBe(ext);
    expect(canPreview({ fileName, fileSize })).toBe(preview);
    expect(canCopy({ fileName, fileSize })).toBe(copy);
  });

  it('cuts a long text at 50,000 characters with the mark', () => {
    expect(cutText('x'.repeat(50001))).toBe('x'.repeat(50000) + '\n\n… (kesildi)');
    expect(cutText('x'.repeat(50000))).toBe('x'.repeat(50000));
  });

  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [500, '500 B'],
    [1536, '1,5 KB'],
    [2 ** 60, '1024,0 PB'],
  ])('size %s → %s', (bytes, text) => expect(fileSize(bytes)).toBe(text));

  it('lists a ZIP folders first, then by name, with sizes', async () => {
    const zip = new JSZip();
    zip.file('b/c.txt', 'cc');
    zip.file('a.txt', 'a');
    zip.folder('b');
    const entries = await zipEntries(await zip.generateAsync({ type: 'uint8array' }));
    expect(entries).toEqual([
      { name: 'b/', size: 0, dir: true },
      { name: 'a.txt', size: 1, dir: false },
      { name: 'b/c.txt', size: 2, dir: false },
    ]);
  });

  it('lists a ZIP of 20,000 entries in order', async () => {
    const zip = new JSZip();
    for (let i = 20000; i > 0; i -= 1) zip.file(`d${i % 7}/f${i}.txt`, '');
    const entries = await zipEntries(await zip.generateAsync({ type: 'uint8array', compression: 'STORE' }));
    const files = entries.filter((e) => !e.dir);
    expect(files).toHaveLength(20000);
    expect(entries.findIndex((e) => !e.dir)).toBe(entries.length - 20000);
    expect(files.every((e, i) => i === 0 || compareTr(files[i - 1].name, e.name) <= 0)).toBe(true);
  });
});

describe('threads', () => {
  const likes = (...n) => n.map((likeCount, id) => ({ id, likeCount }));
  it('marks the first comment with the most likes, none when all are 0', () => {
    expect(topComment(likes(0, 3, 3)).id).toBe(1);
    expect(topComment(likes(0, 0))).toBeNull();
  });

  const rated = (...r) => r.map((rating) => ({ rating }));
  it.each([
    [rated(5, 4, undefined), 4.5],
    [rated(undefined, null), 0],
    [[...rated(...Array(9).fill(2)), ...rated(...Array(11).fill(1))], 1.5],
  ])('average rating %#', (comments, mean) => expect(averageRating(comments)).toBe(mean));

  it('takes comments given as a plain list or under comments', () => {
    expect(commentList([{ id: 1 }])).toEqual([{ id: 1 }]);
    expect(commentList({ comments: [{ id: 2 }] })).toEqual([{ id: 2 }]);
    expect(commentList(null)).toEqual([]);
  });
});
