import { compareTrBase } from '../../core/format.js';
import { isEncrypted } from './noteCrypto.js';

// The text rules of the notes screen: tags, the visible list, checklists
// and the export files.

// Lower case in which "İ" becomes "i", as users of Turkish expect.
export const lower = (text) => String(text ?? '').replace(/İ/g, 'i').toLowerCase();

const TAG = /#[a-z0-9_ğüşıöçĞÜŞİÖÇ]+/gi;

export function noteTags(content) {
  if (!content || isEncrypted(content)) return [];
  return [...new Set((content.match(TAG) || []).map(lower))];
}

// What the filters read of each note, computed once per loaded list.
export function indexNotes(notes) {
  const index = new Map();
  for (const n of notes) {
    const plain = isEncrypted(n.content) ? '' : String(n.content ?? '');
    index.set(n.id, { tags: noteTags(plain), title: lower(n.title), content: lower(plain) });
  }
  return index;
}

// Every tag of the indexed notes, in plain character order.
export const allTags = (index) => [...new Set([...index.values()].flatMap((e) => e.tags))].sort();

const SORTS = {
  title: (a, b) => compareTrBase(a.title || '', b.title || ''),
  date: (a, b) => String(a.updatedAt ?? '').localeCompare(String(b.updatedAt ?? '')),
  color: (a, b) => (String(a.color ?? '') < String(b.color ?? '') ? -1 : String(a.color ?? '') > String(b.color ?? '') ? 1 : 0),
};

// The shown notes: filtered by tag and search, sorted, split by pinning.
export function visibleNotes(source, index, { tag = '', search = '', sortBy = 'date', asc = false } = {}) {
  const q = lower(search.trim());
  const entry = (n) => index.get(n.id) || indexNotes([n]).get(n.id);
  let list = source.filter((n) => {
    const e = entry(n);
    if (tag && !e.tags.includes(tag)) return false;
    return !q || e.title.includes(q) || e.content.includes(q);
  });
  list = [...list].sort(SORTS[sortBy] || SORTS.date);
  if (!asc) list.reverse();
  return { pinned: list.filter((n) => n.isPinned), others: list.filter((n) => !n.isPinned) };
}

const OPEN = /^([ \t]*)-[ \t]*\[[ \t]*\](.*)$/;
const DONE = /^([ \t]*)-[ \t]*\[[ \t]*[xX][ \t]*\](.*)$/;

// The lines of the simple view: open and ticked checkboxes, and paragraphs.
export function parseLines(text) {
  return String(text ?? '')
    .split('\n')
    .map((line, index) => {
      const open = OPEN.exec(line);
      if (open) return { kind: 'open', text: open[2], index };
      const done = DONE.exec(line);
      if (done) return { kind: 'done', text: done[2], index };
      return { kind: 'text', text: line, index };
    });
}

// The content with the checkbox on line `index` flipped.
export function toggleLine(content, index) {
  const lines = String(content ?? '').split('\n');
  const line = lines[index] ?? '';
  const open = OPEN.exec(line);
  const done = !open && DONE.exec(line);
  if (open) lines[index] = `${open[1]}- [x]${open[2]}`;
  else if (done) lines[index] = `${done[1]}- [ ]${done[2]}`;
  return lines.join('\n');
}

const BOX = '- [ ] ';

// "- [ ] " at the cursor over the selection, on a line of its own; returns
// the new value and where the cursor stands after it.
export function insertChecklist(value, start, end = start) {
  const before = value.slice(0, start);
  const piece = before && !before.endsWith('\n') ? `\n${BOX}` : BOX;
  return { value: before + piece + value.slice(end), cursor: start + piece.length };
}

export const appendChecklist = (content) => (content && !content.endsWith('\n') ? `${content}\n${BOX}` : `${content || ''}${BOX}`);

// A file name from a title: "/" and control characters replaced.
// eslint-disable-next-line no-control-regex
export const safeFileName = (name) => name.replace(/[/\u0000-\u001f\u007f]/g, '_');

export function markdownExport(note) {
  const title = note.title || '';
  const body = isEncrypted(note.content) ? '*(şifreli içerik)*' : note.content || '';
  return { name: `${safeFileName(title || 'not')}.md`, text: `# ${title || 'Başlıksız'}\n\n${body}`, type: 'text/markdown' };
}

export function jsonExport(notes, now = new Date()) {
  const data = {
    exportedAt: now.toISOString(),
    noteCount: notes.length,
    notes: notes.map((n) => ({
      title: n.title,
      content: n.content,
      color: n.color,
      isPinned: n.isPinned,
      createdAt: n.createdAt,
      updatedAt: n.updatedAt,
    })),
  };
  return { name: `notlar-${now.toISOString().slice(0, 10)}.json`, text: JSON.stringify(data, null, 2), type: 'application/json' };
}

export const COLORS = ['#1a1a2e', '#2d3436', '#6c5ce7', '#00b894', '#fdcb6e', '#e17055', '#d63031', '#0984e3', '#00cec9', '#e84393'];
export const NOTE_COLOR = COLORS[0];
export const FOLDER_COLOR = COLORS[2];
