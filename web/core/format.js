// Texts for sizes, ages and dates, and Turkish name order: one function each,
// with the options in which the screens differ.

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'];

// The size of `bytes` in 1024-based units.
//   decimals    digits after the point (1)
//   trimZeros   drop trailing zeros of the decimals: "1 KB", "1.5 KB" (false)
//   wholeBytes  bytes without decimals: "512 B" rather than "512.0 B" (false)
//   wholeFrom   values at or above it shown as the nearest whole number (none)
//   largest     the largest unit ("PB")
//   comma       the Turkish decimal comma: "1,5 MB" (false)
//   zero        the text for 0 ("0 B"); missing  the text for no size (as zero)
export function sizeText(bytes, options = {}) {
  const { decimals = 1, trimZeros = false, wholeBytes = false, wholeFrom = Infinity, largest = 'PB' } = options;
  const zero = options.zero ?? '0 B';
  if (bytes === null || bytes === undefined || bytes === '' || Number.isNaN(Number(bytes))) return options.missing ?? zero;
  let value = Number(bytes);
  if (value === 0) return zero;
  const last = Math.max(0, UNITS.indexOf(largest));
  let unit = 0;
  while (Math.abs(value) >= 1024 && unit < last) {
    value /= 1024;
    unit += 1;
  }
  const whole = (unit === 0 && wholeBytes) || Math.abs(value) >= wholeFrom;
  let number = value.toFixed(whole ? 0 : decimals);
  if (trimZeros && number.includes('.')) number = number.replace(/\.?0+$/, '');
  if (options.comma) number = number.replace('.', ',');
  return `${number} ${UNITS[unit]}`;
}

const MINUTE = 60000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// A Date for a date value (Date, milliseconds or a date text), or null when
// there is none or it cannot be read.
export function toDate(value) {
  if (value === null || value === undefined || value === '') return null;
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

// The age of a moment in a screen's own words:
//   { now: 'şimdi', minutes: '{n} dk önce', hours: '{n} sa önce',
//     days: '{n} gün önce' or older: (date) => text, missing: '—',
//     round: Math.floor (how minutes and hours are made whole) }
// Under a minute (and for moments ahead of the clock) `now`; under an hour
// `minutes`; under a day `hours`; after that `days` (cut to whole days), else
// `older`.
export function relativeTime(value, wording, now = Date.now()) {
  const d = toDate(value);
  if (!d) return wording.missing ?? '—';
  const age = (now instanceof Date ? now.getTime() : now) - d.getTime();
  const round = wording.round || Math.floor;
  const fill = (template, n) => template.replace('{n}', String(n));
  if (age < MINUTE) return wording.now;
  if (age < HOUR) return fill(wording.minutes, round(age / MINUTE));
  if (age < DAY) return fill(wording.hours, round(age / HOUR));
  if (wording.days) return fill(wording.days, Math.floor(age / DAY));
  return wording.older(d);
}

// The short age the device, sync and clipboard lists show.
const SHORT_AGO = { now: 'şimdi', minutes: '{n} dk önce', hours: '{n} sa önce', days: '{n} gün önce' };
export const timeAgo = (value, now = Date.now()) => relativeTime(value, SHORT_AGO, now);

const two = '2-digit';
const DATE_STYLES = {
  dateTime: {},
  date: { day: two, month: two, year: 'numeric' },
  time: { hour: two, minute: two },
  dayMonth: { day: two, month: two },
  dayMonthName: { day: two, month: 'short' },
  longDate: { day: two, month: 'long', year: 'numeric' },
  weekday: { weekday: 'short' },
  short: { dateStyle: 'short', timeStyle: 'short' },
  numeric: { day: two, month: two, year: 'numeric', hour: two, minute: two },
  medium: { dateStyle: 'medium', timeStyle: 'short' },
  mediumDate: { dateStyle: 'medium' },
  dayMonthTime: { day: two, month: two, hour: two, minute: two },
  seconds: { day: two, month: two, hour: two, minute: two, second: two },
};

// A date in a tr-TR format: `style` is one of the keys of DATE_STYLES
// ("dateTime" = the local date and time). No value gives `empty`; a value
// that is no date gives its own text.
export function trDate(value, style = 'dateTime', empty = '—') {
  if (value === null || value === undefined || value === '') return empty;
  const d = toDate(value);
  if (!d) return String(value);
  return d.toLocaleString('tr-TR', DATE_STYLES[style]);
}

const collator = new Intl.Collator('tr');
const baseCollator = new Intl.Collator('tr', { sensitivity: 'base' });

// Turkish order of two names; missing names count as empty. compareTrBase
// ignores case and accents.
export const compareTr = (a, b) => collator.compare(a ?? '', b ?? '');
export const compareTrBase = (a, b) => baseCollator.compare(a ?? '', b ?? '');

// A name with the Turkish genitive suffix after an apostrophe, by vowel
// harmony: "demo'nun", "Ayşe'nin", "Mehmet'in", "Ümit'in"; a name without a
// vowel takes "'in".
export function genitive(name) {
  const text = String(name ?? '');
  const vowels = [...text.toLocaleLowerCase('tr-TR')].filter((c) => 'aıoueiöü'.includes(c));
  const last = vowels[vowels.length - 1];
  const harmony = { a: 'ı', ı: 'ı', o: 'u', u: 'u', e: 'i', i: 'i', ö: 'ü', ü: 'ü' }[last] || 'i';
  const endsInVowel = Boolean(last) && 'aıoueiöü'.includes(text.toLocaleLowerCase('tr-TR').slice(-1));
  return `${text}'${endsInVowel ? 'n' : ''}${harmony}n`;
}
