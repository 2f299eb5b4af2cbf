import { invoke } from './bridge.js';

// fetch() through the host's HTTP service (plugin:http). Resolves with a
// standard Response whose body streams chunk by chunk from the host; honours
// init.signal, also while the body is encoded or the request is prepared.
// Blobs and forms are turned into bytes first: the host cannot take a Blob as
// a request body. A header value that is not printable ASCII (a device name
// "Ayşe'nin Bilgisayarı") goes percent-encoded as UTF-8: headers carry
// Latin-1 only.
export async function nativeFetch(url, init = {}) {
  const signal = init.signal;
  if (signal && signal.aborted) throw abortError();
  const method = (init.method || 'GET').toUpperCase();
  const headers = new Headers(headerValues(init.headers));
  const body = await encodeBody(init.body, headers);
  if (signal && signal.aborted) throw abortError();
  const rid = await invoke('plugin:http|fetch', {
    method,
    url: String(url),
    headers: [...headers.entries()],
    ...body,
  });
  const cancel = () => invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  if (signal) signal.addEventListener('abort', cancel, { once: true });
  const done = () => signal && signal.removeEventListener('abort', cancel);
  if (signal && signal.aborted) {
    done();
    cancel();
    throw abortError();
  }
  let head;
  try {
    head = await invoke('plugin:http|fetch_send', { rid });
  } catch (e) {
    done();
    throw signal && signal.aborted ? abortError() : new TypeError(String(e));
  }
  const stream = new ReadableStream({
    async pull(ctrl) {
      try {
        const chunk = new Uint8Array(await invoke('plugin:http|fetch_read_body', { rid }));
        if (chunk.length) return ctrl.enqueue(chunk);
        done();
        ctrl.close();
      } catch (e) {
        done();
        ctrl.error(signal && signal.aborted ? abortError() : new TypeError(String(e)));
      }
    },
    cancel() {
      done();
      return invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {});
    },
    // Nothing is read ahead: the body may still go to a file (readBodyInto).
  }, { highWaterMark: 0 });
  const empty = method === 'HEAD' || [101, 204, 205, 304].includes(head.status);
  if (empty) stream.cancel();
  const response = new Response(empty ? null : stream, {
    status: head.status,
    statusText: head.statusText || '',
    headers: head.headers,
  });
  if (!empty) bodies.set(response, { rid, signal, done });
  return response;
}

// Requests of nativeFetch's responses whose bodies were not read yet.
const bodies = new WeakMap();
const WRITE_FAILED = 'Diske yazılamadı: ';

// Writes the body of a nativeFetch response into an open file handle in the
// host, so its bytes never cross into the page; onWritten(n) follows each
// piece. Resolves false when the response is not nativeFetch's (or its body
// is read already). A failed write rejects with the system's text and
// `writeFailed` set; a broken transfer as a TypeError, an abort as AbortError.
export async function readBodyInto(response, fileRid, onWritten) {
  const body = bodies.get(response);
  if (!body) return false;
  bodies.delete(response);
  const { rid, signal, done } = body;
  try {
    for (;;) {
      const n = await invoke('plugin:http|fetch_read_body', { rid, file: fileRid });
      if (!n) return true;
      onWritten(n);
    }
  } catch (e) {
    if (signal && signal.aborted) throw abortError();
    const text = String(e);
    if (!text.startsWith(WRITE_FAILED)) throw new TypeError(text);
    throw Object.assign(new Error(text.slice(WRITE_FAILED.length)), { writeFailed: true });
  } finally {
    done();
  }
}

const PRINTABLE_ASCII = /^[\x20-\x7e]*$/;

// A value as a header carries it on every transport: printable ASCII as it
// is, anything else URI-encoded (a browser refuses "Tarayıcı" in a header).
export const headerText = (value) => (PRINTABLE_ASCII.test(String(value)) ? String(value) : encodeURIComponent(value));

// Header pairs with every value a header can carry.
function headerValues(init = {}) {
  if (init instanceof Headers) return init;
  const pairs = Array.isArray(init) ? init : Object.entries(init);
  return pairs.map(([name, value]) => [name, headerText(value)]);
}

function abortError() {
  return new DOMException('The operation was aborted.', 'AbortError');
}

async function encodeBody(body, headers) {
  if (body == null) return {};
  if (typeof body === 'string') return { body };
  if (body instanceof FormData || body instanceof URLSearchParams) {
    // Let the browser write the multipart (or urlencoded) form, boundary included.
    const req = new Request('http://localhost/', { method: 'POST', body });
    if (!headers.has('content-type')) headers.set('content-type', req.headers.get('content-type'));
    return { bodyBase64: toBase64(new Uint8Array(await req.arrayBuffer())) };
  }
  if (body instanceof Blob) {
    if (body.type && !headers.has('content-type')) headers.set('content-type', body.type);
    return { bodyBase64: toBase64(new Uint8Array(await body.arrayBuffer())) };
  }
  if (body instanceof ArrayBuffer) return { bodyBase64: toBase64(new Uint8Array(body)) };
  if (ArrayBuffer.isView(body)) {
    return { bodyBase64: toBase64(new Uint8Array(body.buffer, body.byteOffset, body.byteLength)) };
  }
  return { body: String(body) };
}

function toBase64(bytes) {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(bin);
}
