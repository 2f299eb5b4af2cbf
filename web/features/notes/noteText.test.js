import { describe, expect, it } from 'vitest';
import { decryptNote, encryptNote } from './noteCrypto.js';
import { allTags, appendChecklist, indexNotes, insertChecklist, jsonExport, markdownExport, noteTags, parseLines, toggleLine, visibleNotes } from './noteText.js';
import { reminderBody } from './reminders.js';

// Made once with Python's cryptography package (PBKDF2-SHA-256, AES-GCM).
const FIXED = '[ENC:v1]AAECAwQFBgcICQoLDA0OD2RlZmdoaWprbG1ubzzImg9aOR3SZsJL8vn/SbombdwMPzxwx3e6Y8jVvUg5PD3oqyCyrAwUKw==';

describe('note encryption', () => {
  it('decrypts a ciphertext of another tool; wrong password or damage gives null', async () => {
    expect(await decryptNote(FIXED, 'şifre-1')).toBe('Gizli not: çay saati 🍵');
    expect(await decryptNote(FIXED, 'şifre-2')).toBeNull();
    expect(await decryptNote(`${FIXED.slice(0, -6)}AAAA==`, 'şifre-1')).toBeNull();
    expect(await decryptNote('[ENC:v1]kısa', 'x')).toBeNull();
    expect(await decryptNote('düz metin', 'x')).toBe('düz metin');
  });

  it('two encryptions of one text differ and both decrypt', async () => {
    const [a, b] = await Promise.all([encryptNote('aynı', 'p'), encryptNote('aynı', 'p')]);
    expect(a).not.toBe(b);
    expect(a.startsWith('[ENC:v1]')).toBe(true);
    expect([await decryptNote(a, 'p'), await decryptNote(b, 'p')]).toEqual(['aynı', 'aynı']);
  });
});

describe('tags and the visible list', () => {
  it.each([
    ['#Toplantı ve #toplantı', ['#toplantı']],
    ['#çay_saati!', ['#çay_saati']],
    ['#İş #iş #IŞIK', ['#iş', '#işik']],
    ['a#b c#2026', ['#b', '#2026']],
    ['# boş', []],
    ['[ENC:v1]#gizli', []],
    ['', []],
  ])('%j has the tags %j', (content, tags) => {
    expect(noteTags(content)).toEqual(tags);
  });

  const notes = [
    { id: 1, title: 'Çarşı', content: 'süt #alışveriş', color: '#e17055', updatedAt: '2026-01-03T10:00:00Z', isPinned: true },
    { id: 2, title: 'Ajanda', content: 'İşler #iş', color: '#0984e3', updatedAt: '2026-01-01T10:00:00Z' },
    { id: 3, title: 'Zarf', content: '[ENC:v1]gizli süt', color: '#1a1a2e', updatedAt: '2026-01-02T10:00:00Z' },
    { id: 4, content: 'başlıksız #iş', color: '#00b894', updatedAt: '2026-01-04T10:00:00Z' },
  ];
  const index = indexNotes(notes);
  const ids = (v) => [v.pinned.map((n) => n.id), v.others.map((n) => n.id)];

  it.each([
    [{}, [[1], [4, 3, 2]]],
    [{ asc: true }, [[1], [2, 3, 4]]],
    [{ sortBy: 'title', asc: true }, [[1], [4, 2, 3]]],
    [{ sortBy: 'title' }, [[1], [3, 2, 4]]],
    [{ sortBy: 'color', asc: true }, [[1], [4, 2, 3]]],
    [{ sortBy: 'color' }, [[1], [3, 2, 4]]],
    [{ tag: '#iş' }, [[], [4, 2]]],
    [{ search: ' SÜT ' }, [[1], []]],
    [{ search: 'işler' }, [[], [2]]],
    [{ search: 'zarf' }, [[], [3]]],
  ])('%j shows %j', (filters, want) => {
    expect(ids(visibleNotes(notes, index, filters))).toEqual(want);
  });

  it('lists the tags in character order', () => {
    expect(allTags(index)).toEqual(['#alışveriş', '#iş']);
  });
});

describe('checklists', () => {
  it.each([
    ['', 0, 0, '- [ ] ', 6],
    ['abc', 1, 1, 'a\n- [ ] bc', 8],
    ['abc\n', 4, 4, 'abc\n- [ ] ', 10],
    ['abc def', 4, 7, 'abc \n- [ ] ', 11],
  ])('insert into %j at %i-%i', (value, start, end, want, cursor) => {
    expect(insertChecklist(value, start, end)).toEqual({ value: want, cursor });
  });

  it('appends without a field', () => {
    expect([appendChecklist(''), appendChecklist('a'), appendChecklist('a\n')]).toEqual(['- [ ] ', 'a\n- [ ] ', 'a\n- [ ] ']);
  });

  it('reads and flips boxes', () => {
    const text = '  -  [ ]  milk\n- [X] ekmek\n-[]x\nsadece metin';
    expect(parseLines(text).map((l) => [l.kind, l.text])).toEqual([['open', '  milk'], ['done', ' ekmek'], ['open', 'x'], ['text', 'sadece metin']]);
    expect(toggleLine(text, 0).split('\n')[0]).toBe('  - [x]  milk');
    expect(toggleLine(text, 1).split('\n')[1]).toBe('- [ ] ekmek');
    expect(toggleLine(text, 3)).toBe(text);
  });
});

describe('exports', () => {
  it('one note as Markdown', () => {
    expect(markdownExport({ title: 'a/b\u0007c', content: 'x' })).toEqual({ name: 'a_b_c.md', text: '# a/b\u0007c\n\nx', type: 'text/markdown' });
    expect(markdownExport({ title: '', content: '[ENC:v1]abc' })).toMatchObject({ name: 'not.md', text: '# Başlıksız\n\n*(şifreli içerik)*' });
  });

  it('all notes as JSON named by the UTC date', () => {
    const at = new Date('2026-05-31T23:30:00Z');
    const out = jsonExport([{ id: 1, title: 't', content: '[ENC:v1]z', color: '#1a1a2e', isPinned: false, createdAt: 'c', updatedAt: 'u', folderId: 3 }], at);
    expect(out.name).toBe('notlar-2026-05-31.json');
    expect(out.text).toBe(
      '{\n  "exportedAt": "2026-05-31T23:30:00.000Z",\n  "noteCount": 1,\n  "notes": [\n    {\n      "title": "t",\n      "content": "[ENC:v1]z",\n' +
        '      "color": "#1a1a2e",\n      "isPinned": false,\n      "createdAt": "c",\n      "updatedAt": "u"\n    }\n  ]\n}',
    );
  });
});

describe('reminder bodies', () => {
  const form = (type, extra = {}) => ({ type, channel: 'email', message: '', date: '2026-07-01', time: '09:30', interval: 15, maximum: 7, ...extra });
  it.each([
    ['once', {}, 'Not', { reminderType: 'once', message: 'Not', intervalMinutes: null, maxReminders: null }],
    ['recurring', { message: ' Su iç ' }, 'Not', { message: 'Su iç', intervalMinutes: 15, maxReminders: null }],
    ['hourly', {}, '', { message: 'Hatırlatıcı', intervalMinutes: null, maxReminders: null }],
    ['until_ack', {}, 'Not', { intervalMinutes: 15, maxReminders: 7 }],
    ['continuous', { date: '', time: '' }, 'Not', { remindAt: null, intervalMinutes: 15 }],
    ['on_visit', { date: '', time: '' }, 'Not', { remindAt: null, intervalMinutes: null }],
  ])('%s', (type, extra, title, want) => {
    expect(reminderBody(form(type, extra), title).body).toMatchObject(want);
  });

  it('sends the local date and time in UTC, and needs both where asked', () => {
    process.env.TZ = 'Europe/Istanbul';
    expect(reminderBody(form('once'), 'x').body.remindAt).toBe(new Date('2026-07-01T09:30').toISOString());
    expect(reminderBody(form('once', { time: '' }), 'x')).toEqual({ error: 'Tarih ve saat gerekli' });
  });

  it.each([
    ['recurring', { interval: null }, 'Tekrar aralığı en az 1 dakika olmalı'],
    ['continuous', { interval: 0 }, 'Tekrar aralığı en az 1 dakika olmalı'],
    ['until_ack', { maximum: null }, 'Maksimum tekrar 1 ile 100 arasında olmalı'],
    ['until_ack', { maximum: 101 }, 'Maksimum tekrar 1 ile 100 arasında olmalı'],
  ])('%s with %j is refused', (type, extra, error) => {
    expect(reminderBody(form(type, extra), 'x')).toEqual({ error });
  });
});
