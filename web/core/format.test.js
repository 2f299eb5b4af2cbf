import { describe, expect, it } from 'vitest';
import { compareTr, compareTrBase, relativeTime, sizeText, trDate, genitive } from './format.js';

// Each screen's size variant, pinned by one row.
const STORAGE = { trimZeros: true, zero: '' };
const DOWNLOADS = {};
const SHARE_HISTORY = { wholeBytes: true };
const UPLOAD_CARD = { decimals: 2, trimZeros: true };
const DROPBOX = { wholeBytes: true, wholeFrom: 10, largest: 'GB' };
const MAIL = { wholeBytes: true, wholeFrom: 10 };
const USAGE = { wholeBytes: true, wholeFrom: 10, missing: '—' };
const COMMUNITY = { wholeBytes: true, comma: true };

describe('sizeText', () => {
  it.each([
    [STORAGE, 0, ''],
    [STORAGE, undefined, ''],
    [STORAGE, 500, '500 B'],
    [STORAGE, 1024, '1 KB'],
    [STORAGE, 1536, '1.5 KB'],
    [DOWNLOADS, 0, '0 B'],
    [DOWNLOADS, 512, '512.0 B'],
    [DOWNLOADS, 1572864, '1.5 MB'],
    [DOWNLOADS, 1024 ** 6, '1024.0 PB'],
    [{ zero: '' }, 1024, '1.0 KB'],
    [SHARE_HISTORY, 512, '512 B'],
    [SHARE_HISTORY, 1536, '1.5 KB'],
    [UPLOAD_CARD, 1024 * 1.25, '1.25 KB'],
    [UPLOAD_CARD, 1024 * 1.5, '1.5 KB'],
    [UPLOAD_CARD, 1024 * 1.333, '1.33 KB'],
    [DROPBOX, 5 * 1024 ** 4, '5120 GB'],
    [DROPBOX, 9.5 * 1024 ** 3, '9.5 GB'],
    [MAIL, 1536, '1.5 KB'],
    [MAIL, 10240, '10 KB'],
    [MAIL, 512 * 1024 ** 2, '512 MB'],
    [MAIL, 0, '0 B'],
    [USAGE, null, '—'],
    [USAGE, 0, '0 B'],
    [USAGE, 1023, '1023 B'],
    [{ largest: 'MB' }, 31457280, '30.0 MB'],
    [COMMUNITY, 0, '0 B'],
    [COMMUNITY, undefined, '0 B'],
    [COMMUNITY, 10, '10 B'],
    [COMMUNITY, 1023, '1023 B'],
    [COMMUNITY, 1024, '1,0 KB'],
    [COMMUNITY, 1572864, '1,5 MB'],
    [COMMUNITY, 3.25 * 1024 ** 3, '3,3 GB'],
  ])('%j of %s is %j', (options, bytes, text) => {
    expect(sizeText(bytes, options)).toBe(text);
  });
});

describe('relativeTime', () => {
  const now = new Date(2026, 11, 15, 12, 0, 0).getTime();
  const ago = (ms) => now - ms;
  const SYNC = { now: 'şimdi', minutes: '{n} dk önce', hours: '{n} sa önce', days: '{n} gün önce' };
  const PANEL = { now: 'şimdi', minutes: '{n} dk', hours: '{n} sa', older: (d) => trDate(d, 'dayMonth') };
  const AGENT = { ...SYNC, days: undefined, round: Math.round, older: (d) => trDate(d, 'seconds') };
  const DEVICES = { now: 'az önce', minutes: '{n} dk önce', hours: '{n} sa önce', older: (d) => trDate(d, 'medium') };
  it.each([
    [SYNC, null, '—'],
    [SYNC, ago(59_999), 'şimdi'],
    [SYNC, ago(-5000), 'şimdi'],
    [SYNC, ago(60_000), '1 dk önce'],
    [SYNC, ago(119 * 60_000), '1 sa önce'],
    [SYNC, ago(49 * 3600_000), '2 gün önce'],
    [PANEL, ago(90_000), '1 dk'],
    [PANEL, ago(23.9 * 3600_000), '23 sa'],
    [PANEL, new Date(2026, 0, 3, 8).getTime(), trDate(new Date(2026, 0, 3), 'dayMonth')],
    [AGENT, ago(90_000), '2 dk önce'],
    [AGENT, ago(5 * 86400_000), trDate(ago(5 * 86400_000), 'seconds')],
    [DEVICES, ago(59_000), 'az önce'],
    [DEVICES, ago(119 * 60_000), '1 sa önce'],
    [DEVICES, new Date(now).toISOString(), 'az önce'],
    [DEVICES, 'yarın', '—'],
  ])('%#: %s', (wording, value, text) => {
    expect(relativeTime(value, wording, now)).toBe(text);
  });
});

describe('trDate', () => {
  const d = new Date(2026, 11, 5, 9, 5, 7);
  it.each([
    ['dateTime', '05.12.2026 09:05:07'],
    ['date', '05.12.2026'],
    ['time', '09:05'],
    ['longDate', '05 Aralık 2026'],
    ['numeric', '05.12.2026 09:05'],
    ['weekday', 'Cmt'],
    ['dayMonthName', '05 Ara'],
    ['medium', '5 Ara 2026 09:05'],
    ['mediumDate', '5 Ara 2026'],
  ])('%s', (style, text) => {
    expect(trDate(d, style)).toBe(text);
    expect(trDate(d.getTime(), style)).toBe(text);
  });

  it('shows "—" (or the given text) for no value and the raw text for no date', () => {
    expect([trDate(null), trDate(''), trDate(undefined, 'time', '')]).toEqual(['—', '—', '']);
    expect(trDate('dün öğlen', 'short')).toBe('dün öğlen');
  });
});

describe('Turkish collation', () => {
  it('orders by Turkish letters; the base form ignores case and accents', () => {
    expect(['şeker', 'Zeytin', 'ılık', 'iğne', 'Çay', 'cam', null].sort(compareTr)).toEqual([
      null,
      'cam',
      'Çay',
      'ılık',
      'iğne',
      'şeker',
      'Zeytin',
    ]);
    expect(compareTrBase('ayşe', 'AYŞE')).toBe(0);
    expect(compareTr('ayşe', 'AYŞE')).not.toBe(0);
    expect(compareTrBase('Ofis', 'ofıs')).not.toBe(0);
  });
});

describe('genitive', () => {
  it.each([
    ['demo', "demo'nun"],
    ['Ayşe', "Ayşe'nin"],
    ['Mehmet', "Mehmet'in"],
    ['Ümit', "Ümit'in"],
    ['Burak', "Burak'ın"],
    ['Gökçe', "Gökçe'nin"],
    ['Oğuz', "Oğuz'un"],
    ['Türkü', "Türkü'nün"],
    ['IŞIK', "IŞIK'ın"],
    ['xyz', "xyz'in"],
  ])('%s → %s', (name, text) => expect(genitive(name)).toBe(text));
});
