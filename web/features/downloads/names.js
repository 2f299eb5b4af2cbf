// File names of downloads.

const FALLBACK = 'indirilen-dosya';

// A name that is safe as one path component: slashes and a leading run of
// dots become "_"; an empty result, "." or ".." gives "indirilen-dosya".
export function safeName(name) {
  const s = String(name ?? '')
    .replace(/[/\\]+/g, '_')
    .replace(/^\.+/, '_')
    .trim();
  return s === '' || s === '.' || s === '..' ? FALLBACK : s;
}

// Base and extension at the last dot, unless that dot is the first character.
export function splitName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
}

// "base (n)ext" for n = 1, 2, …
export function numberedName(name, n) {
  const [base, ext] = splitName(name);
  return `${base} (${n})${ext}`;
}

// The name itself when no task has it, else the first free numbered name up
// to 999, else the name itself.
export function uniqueTaskName(name, taken) {
  const names = new Set(taken);
  if (!names.has(name)) return name;
  for (let n = 1; n <= 999; n++) {
    const candidate = numberedName(name, n);
    if (!names.has(candidate)) return candidate;
  }
  return name;
}

// "45sn", "2dk 5sn"; empty without an estimate.
export function etaText(seconds) {
  if (seconds == null || !Number.isFinite(seconds)) return '';
  const s = Math.max(0, Math.round(seconds));
  return s < 60 ? `${s}sn` : `${Math.floor(s / 60)}dk ${s % 60}sn`;
}
