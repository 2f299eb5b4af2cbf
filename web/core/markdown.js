import { Marked } from 'marked';
import DOMPurify from 'dompurify';

// Markdown to HTML with any HTML inside the Markdown shown as text.
const escapeHtml = (s) =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

const md = new Marked({ renderer: { html: ({ text }) => escapeHtml(text) } });

// Falls back to the escaped raw text when rendering fails.
export function renderMarkdown(text) {
  try {
    return DOMPurify.sanitize(md.parse(String(text || ''), { async: false }));
  } catch {
    return escapeHtml(String(text || ''));
  }
}
