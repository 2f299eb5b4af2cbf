// Working copies of the content tabs and the rules that turn them back into
// records.

export const deepCopy = (value) => JSON.parse(JSON.stringify(value ?? null));

// The variables object from rows: trimmed non-empty keys, the later row wins.
export function variablesOf(rows) {
  const out = {};
  for (const { key, value } of rows) if (key.trim()) out[key.trim()] = value;
  return out;
}

export const bypassOf = (text) => String(text || '').split(/\s+/).filter(Boolean);

// The record to send: the working copy with variables and bypass list replaced.
export function maintenanceRecord(copy, rows, bypassText) {
  return { ...copy, variables: variablesOf(rows), bypassIps: bypassOf(bypassText) };
}

export function workingCopy(record) {
  const copy = deepCopy(record);
  return {
    copy,
    rows: Object.entries(copy.variables || {}).map(([key, value]) => ({ key, value: String(value ?? '') })),
    bypass: (copy.bypassIps || []).join('\n'),
  };
}

// A platform chip click: null (every platform) becomes all but the clicked
// one; otherwise the platform is toggled, and a list holding every project
// platform becomes null again.
export function togglePlatform(platforms, clicked, projectPlatforms) {
  let next;
  if (platforms === null) next = projectPlatforms.filter((p) => p !== clicked);
  else next = platforms.includes(clicked) ? platforms.filter((p) => p !== clicked) : [...platforms, clicked];
  return projectPlatforms.every((p) => next.includes(p)) ? null : next;
}

// The message shown for a record: its default language, else the project's
// first language (or "tr"), else its first message.
export function displayMessage(record, languages) {
  const messages = record.messages || {};
  return messages[record.defaultLanguage] || messages[languages[0] || 'tr'] || Object.values(messages)[0] || null;
}

export function matches(record, keyOf, search) {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  if (String(keyOf(record) || '').toLowerCase().includes(q)) return true;
  return Object.values(record.messages || {}).some((m) => String((m && m.title) || '').toLowerCase().includes(q));
}
