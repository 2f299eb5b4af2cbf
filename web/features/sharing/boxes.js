const filled = (v) => v !== null && v !== undefined && v !== '';
const whole = (v, low, high) => Number.isInteger(Number(v)) && Number(v) >= low && Number(v) <= high;

// Why the limits of a new box cannot be sent, or '' when they can: the file
// count, when given, is a whole number of at least 1, the size per file a
// whole number of 1 to 2048 MB.
export function boxLimitError(form) {
  if (filled(form.maxFiles) && !whole(form.maxFiles, 1, Infinity)) return 'En çok dosya en az 1 olmalı';
  if (filled(form.maxSizeMb) && !whole(form.maxSizeMb, 1, 2048)) return 'Dosya başına boyut 1 ile 2048 MB arasında olmalı';
  return '';
}

// The body of a new upload box: trimmed texts, the expiry as an ISO UTC time,
// each left out when empty or zero.
export function boxBody(form) {
  const body = {};
  const name = String(form.name || '').trim();
  const message = String(form.message || '').trim();
  if (name) body.name = name;
  if (message) body.message = message;
  for (const key of ['maxFiles', 'maxSizeMb']) {
    const n = Number(form[key]);
    if (form[key] !== null && form[key] !== '' && n) body[key] = n;
  }
  if (form.expiresAt) body.expiresAt = new Date(form.expiresAt).toISOString();
  if (form.password) body.password = form.password;
  return body;
}
