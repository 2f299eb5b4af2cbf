import { vi } from 'vitest';
import { API_BASE } from '../core/config.js';

// Replaces the browser's fetch with scripted platform answers:
//   const api = stubFetch({ 'POST /auth/login': { status: 200, body: {...} } });
// A value may be a function (request) → answer; unknown paths answer 404.
// api.requests lists {method, path, headers, body} of every call: a JSON body
// parsed, any other body (a form, bytes, plain text) as sent.
export function stubFetch(routes = {}) {
  const requests = [];
  const fetch = vi.fn(async (url, init = {}) => {
    const u = new URL(url);
    const path = u.href.startsWith(API_BASE) ? u.href.slice(API_BASE.length) : u.pathname + u.search;
    const method = init.method || 'GET';
    const req = { method, path, headers: init.headers || {}, body: bodyOf(init.body) };
    requests.push(req);
    const key = `${method} ${path.split('?')[0]}`;
    let a = routes[`${method} ${path}`] ?? routes[key];
    if (typeof a === 'function') a = await a(req);
    if (!a) a = { status: 404, body: { error: 'yok' } };
    const text = a.body === undefined ? '' : typeof a.body === 'string' ? a.body : JSON.stringify(a.body);
    return new Response(a.status === 204 ? null : text, { status: a.status ?? 200, headers: a.headers || {} });
  });
  vi.stubGlobal('fetch', fetch);
  return { requests, routes, fetch };
}

function bodyOf(body) {
  if (body === undefined || body === null || typeof body !== 'string') return body ?? undefined;
  try {
    return JSON.parse(body);
  } catch {
    return body;
  }
}
