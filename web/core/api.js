import { API_BASE } from './config.js';
import { isNativeShell } from './platform.js';
import { tokenStore } from './tokenStore.js';
import { emitWindowEvent } from './events.js';
import { nativeFetch, readBodyInto } from './native/http.js';
import { uploadViaBridge } from './uploadBridge.js';

// Every call of the page to the platform's HTTP API. No operation throws:
// each returns a result record {ok, status, data | error, body, authReason,
// retryAfter}.

const AUTH_PATHS = [
  '/auth/login',
  '/auth/register',
  '/auth/verify-email',
  '/auth/verify-ip',
  '/auth/2fa/verify',
  '/auth/forgot-password',
  '/auth/resend-email-verification',
  '/auth/register-status',
  '/auth/verify-ip-token',
  '/auth/reset-password',
];

export const transport = (url, init) => (isNativeShell ? nativeFetch(url, init) : fetch(url, init));

const isAbort = (e) => e && e.name === 'AbortError';

async function tokenHeader() {
  const token = await tokenStore.get().catch(() => null);
  return token ? { Authorization: `Bearer ${token}` } : {};
}

const parse = (text) => (text ? JSON.parse(text) : undefined);
const tryParse = (text) => {
  try {
    return parse(text);
  } catch {
    return undefined;
  }
};
const bodyError = (body) => (body && (body.error || body.message)) || '';
const statusText = (res) => res.statusText || `HTTP ${res.status}`;

function rateLimitText(retryAfter) {
  return `Çok fazla istek. ${retryAfter ? `${retryAfter} sn sonra` : 'Biraz sonra'} tekrar dene.`;
}

async function json(method, path, { body, headers, signal } = {}) {
  try {
    const auth = await tokenHeader();
    const init = {
      method,
      headers: { 'Content-Type': 'application/json', ...headers, ...auth },
      signal,
    };
    if (body !== undefined) init.body = JSON.stringify(body);
    const res = await transport(API_BASE + path, init);
    emitWindowEvent('api:reach', true);
    const data = parse(await res.text());
    if (res.ok) return data === undefined ? { ok: true, status: res.status } : { ok: true, status: res.status, data };
    const out = { ok: false, status: res.status, body: data };
    if (res.status === 401) {
      out.authReason = res.headers.get('x-auth-reason') || undefined;
      if (auth.Authorization && !AUTH_PATHS.some((p) => path.startsWith(p))) {
        emitWindowEvent('auth:401', { reason: out.authReason });
      }
    }
    let fallback = statusText(res);
    if (res.status === 429) {
      const n = Number(res.headers.get('retry-after'));
      if (Number.isFinite(n) && n > 0) out.retryAfter = n;
      fallback = rateLimitText(out.retryAfter);
    }
    out.error = bodyError(data) || fallback;
    return out;
  } catch (e) {
    if (!isAbort(e)) emitWindowEvent('api:reach', false);
    return { ok: false, status: 0, error: (e && e.message) || 'İstek başarısız' };
  }
}

// PATCH of a JSON body, outside apiClient (the platform takes PATCH on a few
// paths only): {ok, status, data} with the parsed answer, or {ok: false,
// status: 0, error} without one. Sends no window events.
export async function patchJson(path, body) {
  try {
    const headers = { 'Content-Type': 'application/json', ...(await tokenHeader()) };
    const res = await transport(API_BASE + path, { method: 'PATCH', headers, body: JSON.stringify(body) });
    return { ok: res.ok, status: res.status, data: tryParse(await res.text()) };
  } catch (e) {
    return { ok: false, status: 0, error: (e && e.message) || 'İstek başarısız' };
  }
}

async function upload(path, form, method = 'POST', onProgress) {
  try {
    const headers = await tokenHeader();
    const files = [...form.values()].filter((v) => v instanceof Blob);
    if (isNativeShell && files.length === 1) {
      const r = await uploadViaBridge(form, { url: API_BASE + path, method, headers, onProgress });
      const data = tryParse(r.body);
      if (r.status >= 200 && r.status <= 299) return { ok: true, status: r.status, data };
      return { ok: false, status: r.status, body: data, error: bodyError(data) || `HTTP ${r.status}` };
    }
    const res = await transport(API_BASE + path, { method, headers, body: form });
    const data = parse(await res.text());
    if (res.ok) return { ok: true, status: res.status, data };
    return { ok: false, status: res.status, body: data, error: bodyError(data) || statusText(res) };
  } catch (e) {
    return { ok: false, status: 0, error: (typeof e === 'string' ? e : e && e.message) || 'Yükleme başarısız' };
  }
}

const contentTypeOf = (res) => res.headers.get('content-type') || 'application/octet-stream';

async function getBlob(path) {
  try {
    const res = await transport(API_BASE + path, { headers: await tokenHeader() });
    if (!res.ok) return { ok: false, status: res.status, error: `HTTP ${res.status}` };
    const contentType = contentTypeOf(res);
    const blob = new Blob([await res.arrayBuffer()], { type: contentType });
    return { ok: true, status: res.status, blob, contentType };
  } catch (e) {
    return { ok: false, status: 0, error: (e && e.message) || 'İndirilemedi' };
  }
}

async function uploadBlob(path, body) {
  try {
    const res = await transport(API_BASE + path, { method: 'POST', headers: await tokenHeader(), body });
    const contentType = contentTypeOf(res);
    if (!res.ok || contentType.includes('application/json')) {
      const data = tryParse(await res.text());
      return { ok: false, status: res.status, body: data, error: bodyError(data) || `HTTP ${res.status}` };
    }
    const blob = new Blob([await res.arrayBuffer()], { type: contentType });
    return { ok: true, status: res.status, blob, contentType };
  } catch (e) {
    return { ok: false, status: 0, error: (e && e.message) || 'Yükleme başarısız' };
  }
}

// A range-capable download. `onHead({status, rangeStart, total})` is awaited
// before the body is read; answering false drops the body (`refused`).
// `onChunk(bytes)` is awaited for every chunk, which is then not kept.
// `intoFile()` answers an open file handle (fs.openForWrite) once the head is
// accepted: the body is written into it, in the program by the host itself;
// `received` then counts the bytes written, and `writeFailed` marks a failure
// of the write rather than of the transfer.
async function download(path, { offset = 0, onProgress, signal, onHead, onChunk, intoFile } = {}) {
  const parts = [];
  let received = 0;
  let total = 0;
  let status = 0;
  let rangeStart;
  let contentType = 'application/octet-stream';
  // The kept bytes (none when they went to onChunk or a file).
  const bytes = () => concat(parts, parts.reduce((n, p) => n + p.length, 0));
  try {
    const headers = await tokenHeader();
    if (offset > 0) headers.Range = `bytes=${offset}-`;
    const res = await transport(API_BASE + path, { headers, signal });
    if (!res.ok) return { ok: false, status: res.status, error: `HTTP ${res.status}` };
    status = res.status;
    contentType = contentTypeOf(res);
    const range = res.headers.get('content-range');
    const start = range && /^bytes (\d+)-/.exec(range);
    if (start) rangeStart = Number(start[1]);
    if (range && range.includes('/')) total = Number(range.slice(range.lastIndexOf('/') + 1)) || 0;
    else {
      total = Number(res.headers.get('content-length')) || 0;
      if (res.status === 206 && offset > 0) total += offset;
    }
    const base = res.status === 206 ? offset : 0;
    const head = { status, rangeStart, total };
    if (onHead && (await onHead(head)) === false) {
      if (res.body) res.body.cancel().catch(() => {});
      return { ok: false, ...head, refused: true, aborted: false };
    }
    const counted = (n) => {
      received += n;
      if (onProgress) onProgress(base + received, total);
    };
    const into = onChunk || ((value) => parts.push(value));
    if (await drain(res, { signal, file: intoFile && intoFile(), onChunk: into, counted })) {
      return { ok: false, status, rangeStart, aborted: true, bytes: bytes(), received, total, contentType };
    }
    return { ok: true, status, rangeStart, bytes: bytes(), received, total, contentType, aborted: false };
  } catch (e) {
    if (isAbort(e) || (signal && signal.aborted)) {
      return { ok: false, status, rangeStart, aborted: true, bytes: bytes(), received, total, contentType, error: e.message };
    }
    const failed = { ok: false, status: 0, aborted: false, received, error: (e && e.message) || 'İndirilemedi' };
    return e && e.writeFailed ? { ...failed, writeFailed: true } : failed;
  }
}

// The body of `path` chunk by chunk to `onChunk`, or into `intoFile()` as
// download() writes it.
async function downloadStream(path, { signal, onChunk, onProgress, intoFile } = {}) {
  let loaded = 0;
  let total = 0;
  try {
    const res = await transport(API_BASE + path, { headers: await tokenHeader(), signal });
    if (!res.ok) return { ok: false, status: res.status, error: `HTTP ${res.status}` };
    total = Number(res.headers.get('content-length')) || 0;
    const counted = (n) => {
      loaded += n;
      if (onProgress) onProgress(loaded, total);
    };
    if (await drain(res, { signal, file: intoFile && intoFile(), onChunk, counted })) {
      return { ok: false, status: res.status, aborted: true, total, loaded };
    }
    return { ok: true, status: res.status, total, loaded, aborted: false };
  } catch (e) {
    if (isAbort(e) || (signal && signal.aborted)) return { ok: false, status: 0, aborted: true, total, loaded, error: e.message };
    return { ok: false, status: 0, aborted: false, error: (e && e.message) || 'İndirilemedi' };
  }
}

// Reads a response's body: into `file` (in the program the host writes it
// without the bytes reaching the page), else each chunk to `onChunk`;
// `counted(n)` follows every piece. Answers true when `signal` stopped it
// between chunks; a failed write throws with `writeFailed` set.
async function drain(res, { signal, file, onChunk, counted }) {
  if (file && (await readBodyInto(res, file.rid, counted))) return false;
  const writeFailed = (e) => Promise.reject(Object.assign(new Error(String((e && e.message) || e)), { writeFailed: true }));
  const take = async (value) => {
    if (file) await file.write(value).catch(writeFailed);
    else await onChunk(value);
    counted(value.length);
  };
  if (!res.body) {
    await take(new Uint8Array(await res.arrayBuffer()));
    return false;
  }
  const reader = res.body.getReader();
  for (;;) {
    if (signal && signal.aborted) {
      reader.cancel().catch(() => {});
      return true;
    }
    const { done, value } = await reader.read();
    if (done) return false;
    await take(value);
  }
}

function concat(parts, length) {
  const out = new Uint8Array(length);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export const apiClient = {
  get: (path, headers) => json('GET', path, { headers }),
  post: (path, body, headers) => json('POST', path, { body, headers }),
  postAbortable: (path, body, signal) => json('POST', path, { body, signal }),
  put: (path, body, headers) => json('PUT', path, { body, headers }),
  del: (path, headers) => json('DELETE', path, { headers }),
  upload,
  uploadPut: (path, form) => upload(path, form, 'PUT'),
  uploadWithProgress: (path, form, onProgress) => upload(path, form, 'POST', onProgress),
  uploadBlob,
  getBlob,
  download,
  downloadStream,
};
