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
