import { Marked } from 'marked';
import DOMPurify from 'dompurify';
import { apiOrigin } from './config.js';

// Markdown (GitHub dialect) to HTML with any HTML inside the Markdown shown
// as text; `html` lets that HTML through DOMPurify's allow-list instead
// (community apps' descriptions and changelogs). `breaks` keeps single line breaks.
const escapeHtml = (s) =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

// A block of HTML shows as a paragraph of its text.
const renderer = { html: ({ text, block }) => (block ? `<p>${escapeHtml(text.trim())}</p>\n` : escapeHtml(text)) };
const parsers = {
  plain: new Marked({ gfm: true, renderer }),
  breaks: new Marked({ gfm: true, breaks: true, renderer }),
  html: new Marked({ gfm: true, breaks: true }),
};

const parse = (text, breaks, html = false) => parsers[html ? 'html' : breaks ? 'breaks' : 'plain'].parse(String(text || ''), { async: false });

// DOMPurify's allow-list (no event handlers, no script URLs), and surely no
// script, iframe, object, embed, styles or forms.
const ALLOW_LIST = { FORBID_TAGS: ['script', 'iframe', 'object', 'embed', 'style', 'form', 'button', 'textarea', 'select'], FORBID_ATTR: ['style'] };

// The check box of a task-list item ("- [x] …") is named by the item's text.
function nameTaskBoxes(root) {
  for (const box of root.querySelectorAll('li > input[type=checkbox]')) box.setAttribute('aria-label', box.parentElement.textContent.trim());
  return root;
}

// Whether a picture's address is a file of the platform's own host, the one
// host besides the page the content policy lets pictures come from.
function ownImage(src) {
  try {
    const url = new URL(String(src || ''));
    return (url.protocol === 'https:' || url.protocol === 'http:') && url.origin === apiOrigin;
  } catch {
    return false;
  }
}

// Pictures of any other host or scheme become their alt text before the
// text is shown, so none is ever asked for or left broken in the DOM.
function keepOwnImages(fragment) {
  for (const img of fragment.querySelectorAll('img')) {
    if (!ownImage(img.getAttribute('src'))) img.replaceWith(img.getAttribute('alt') || '');
  }
  return fragment;
}

// The HTML of the Markdown (the update notes); falls back to the escaped raw
// text when rendering fails.
export function renderMarkdown(text, { breaks = false } = {}) {
  try {
    const holder = document.createElement('div');
    holder.append(nameTaskBoxes(keepOwnImages(DOMPurify.sanitize(parse(text, breaks), { RETURN_DOM_FRAGMENT: true }))));
    return holder.innerHTML;
  } catch {
    return escapeHtml(String(text || ''));
  }
}

// The target of a link that content of the platform may open: an http(s)
// address, or an in-app route "/…"; null for anything else.
export function safeLinkTarget(link) {
  const text = String(link || '').trim();
  if (text.startsWith('/')) return text.startsWith('//') || text.startsWith('/\\') ? null : text;
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

// Links keep their target in data-link (read by the view's click handler)
// and lose their href, so no click can make the page navigate by itself;
// links of any other scheme become their text, pictures of any other host
// their alt text.
function disarm(fragment) {
  for (const a of fragment.querySelectorAll('a')) {
    const target = safeLinkTarget(a.getAttribute('href'));
    a.removeAttribute('href');
    a.removeAttribute('target');
    if (target) {
      a.dataset.link = target;
      a.setAttribute('role', 'link');
      a.setAttribute('tabindex', '0');
    } else a.replaceWith(...a.childNodes);
  }
  return keepOwnImages(fragment);
}

// The rendered Markdown as a document fragment with disarmed links; a text
// that cannot be rendered comes back unchanged as one text node.
export function markdownFragment(text, { breaks = false, html = false } = {}) {
  try {
    return nameTaskBoxes(disarm(DOMPurify.sanitize(parse(text, breaks, html), { ...(html && ALLOW_LIST), RETURN_DOM_FRAGMENT: true })));
  } catch {
    const fragment = document.createDocumentFragment();
    fragment.append(String(text || ''));
    return fragment;
  }
}
