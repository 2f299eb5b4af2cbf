import { afterEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { installFakeNative } from '../../core/native/fake.js';

// The engine against a scripted platform: on the web through the page's
// fetch, in the program through the checked fake bridge (its HTTP service and
// in-memory disk).

const DIR = '/home/omni/Downloads/omnidesk';
const bytesOf = (text) => new TextEncoder().encode(text);
const textOf = (bytes) => new TextDecoder().decode(bytes);
const FIXTURE = Array.from({ length: 100 }, (_, i) => String.fromCharCode(65 + (i % 26))).join('');
const NEWER = Array.from({ length: 120 }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');

let fake = null;
afterEach(() => {
  fake?.uninstall();
  fake = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// A file server with Range: `plan[n]` shapes the n-th answer ("ignore": 200
// in full, "start": 206 from 10 bytes earlier, "newer": 206 of another
// version, "fail": 500, "cut": the body breaks off), in 10-byte chunks.
function rangeServer(content = FIXTURE, plan = []) {
  const seen = [];
  const answer = (headers) => {
    const range = headers.Range || headers.range;
    seen.push(range || null);
    const mode = plan[seen.length - 1];
    if (mode === 'fail') return { status: 500, headers: {}, chunks: [] };
    let body = mode === 'newer' ? NEWER : content;
    let start = range ? Number(/bytes=(\d+)-/.exec(range)[1]) : 0;
    if (mode === 'start') start -= 10;
    const partial = range && mode !== 'ignore';
    body = partial ? body.slice(start) : body;
    const total = mode === 'newer' ? NEWER.length : content.length;
    const h = partial ? { 'content-range': `bytes ${start}-${total - 1}/${total}`, 'content-length': String(body.length) } : { 'content-length': String(body.length) };
    const chunks = [];
    for (let i = 0; i < body.length; i += 10) chunks.push(bytesOf(body.slice(i, i + 10)));
    if (mode === 'cut') return { status: partial ? 206 : 200, headers: h, chunks: chunks.slice(0, 2), error: 'Transferred a partial file' };
    return { status: partial ? 206 : 200, headers: h, chunks };
  };
  return { seen, answer };
}

// The web's fetch answering from a server, chunk by chunk.
function webFetch(server) {
  vi.stubGlobal('fetch', async (url, init = {}) => {
    const a = server.answer(init.headers || {});
    let i = 0;
    const body = new ReadableStream({
      pull(ctrl) {
        if (i < a.chunks.length) ctrl.enqueue(a.chunks[i++]);
        else if (a.error) ctrl.error(new TypeError(a.error));
        else ctrl.close();
      },
    });
    return new Response(a.status === 500 ? 'hata' : body, { status: a.status, headers: a.headers });
  });
}

async function load({ desktop = false, http } = {}) {
  vi.resetModules();
  fake?.uninstall();
  fake = desktop ? installFakeNative({ http, commands: { app_platform: 'linux-x86_64' } }) : null;
  setActivePinia(createPinia());
  const engine = await import('./engine.js');
  const { useDownloadsStore } = await import('./store.js');
  return { engine, store: useDownloadsStore() };
}

// The saved file: the browser's download on the web, the disk in the program.
function savedFiles() {
  const blobs = [];
  vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => (blobs.push(b), 'blob:x'));
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
  return blobs;
}

// Pauses the task once it has loaded `at` bytes.
function pauseAt(engine, store, at) {
  let done = false;
  store.$subscribe(
    () => {
      const t = store.tasks[0];
      if (!done && t && t.status === 'downloading' && t.loaded >= at) {
        done = true;
        engine.pauseDownload(t.id);
      }
    },
    { flush: 'sync' },
  );
}

describe.each([
  ['web', false],
  ['program', true],
])('range resume (%s)', (_, desktop) => {
  async function setup(content, plan) {
    const server = rangeServer(content, plan);
    if (!desktop) webFetch(server);
    const blobs = savedFiles();
    const { engine, store } = await load({ desktop, http: (req) => server.answer(req.headers) });
    const saved = async () => (desktop ? textOf(fake.fs.bytes(`${DIR}/rapor.pdf`)) : blobs[0].text());
    return { server, engine, store, saved };
  }

  it.each([
    ['a 206 at the offset is appended', [], ['bytes=40-'], FIXTURE],
    ['a 200 replaces the kept bytes', [undefined, 'ignore'], ['bytes=40-'], FIXTURE],
    ['a wrong start refetches from 0', [undefined, 'start'], ['bytes=40-', null], FIXTURE],
    ['a changed total refetches from 0', [undefined, 'newer', 'newer'], ['bytes=40-', null], NEWER],
  ])('%s', async (_, plan, resumed, final) => {
    const { server, engine, store, saved } = await setup(FIXTURE, plan);
    pauseAt(engine, store, 40);
    expect(await engine.startDownload('/storage/download/f1', 'rapor.pdf')).toEqual({ ok: false, canceled: true });
    expect(store.tasks[0]).toMatchObject({ status: 'paused', loaded: 40 });
    const id = store.tasks[0].id;
    expect(await engine.resumeDownload(id)).toEqual({ ok: true });
    expect(server.seen).toEqual([null, ...resumed]);
    expect(store.tasks[0]).toMatchObject({ status: 'done', loaded: final.length });
    expect(await saved()).toBe(final);
  });

  it('a failed resume keeps the earlier bytes', async () => {
    const { server, engine, store, saved } = await setup(FIXTURE, [undefined, 'fail']);
    pauseAt(engine, store, 40);
    await engine.startDownload('/storage/download/f1', 'rapor.pdf');
    const id = store.tasks[0].id;
    expect(await engine.resumeDownload(id)).toEqual({ ok: false, error: 'HTTP 500' });
    expect(store.tasks[0]).toMatchObject({ status: 'error', error: 'HTTP 500' });
    expect(await engine.resumeDownload(id)).toEqual({ ok: true });
    expect(server.seen).toEqual([null, 'bytes=40-', 'bytes=40-']);
    expect(await saved()).toBe(FIXTURE);
  });

  it('a pause with an instant resume gives one run; kept bytes at the total need no request', async () => {
    const { server, engine, store, saved } = await setup(FIXTURE);
    pauseAt(engine, store, 100);
    const first = engine.startDownload('/storage/download/f1', 'rapor.pdf');
    await first;
    const id = store.tasks[0].id;
    const again = [engine.resumeDownload(id), engine.resumeDownload(id)];
    expect(await Promise.all(again)).toEqual([{ ok: true }, { ok: false }]);
    expect(server.seen).toEqual([null]);
    expect(await saved()).toBe(FIXTURE);

    store.clearFinished();
    let pausedOnce = false;
    store.$subscribe(
      () => {
        const t = store.tasks[0];
        if (!pausedOnce && t && t.loaded >= 20 && t.status === 'downloading') {
          pausedOnce = true;
          engine.pauseDownload(t.id);
          engine.resumeDownload(t.id);
        }
      },
      { flush: 'sync' },
    );
    await engine.startDownload('/storage/download/f1', 'rapor.pdf');
    await vi.waitFor(() => expect(store.tasks[0].status).toBe('done'));
    expect(server.seen).toEqual([null, null, 'bytes=20-']);
  });
});

describe('disk', () => {
  it.each([
    [['report.pdf'], 'report (1).pdf'],
    [['report.pdf', 'report (1).pdf'], 'report (2).pdf'],
  ])('with %j on disk the download writes %j, and the old files stay', async (present, written) => {
    const { engine } = await load({ desktop: true });
    for (const name of present) fake.fs.write(`${DIR}/${name}`, 'old');
    expect(await engine.saveBytes(bytesOf('new'), 'report.pdf')).toEqual({ ok: true, error: undefined });
    expect(fake.fs.text(`${DIR}/${written}`)).toBe('new');
    for (const name of present) expect(fake.fs.text(`${DIR}/${name}`)).toBe('old');
  });

  it('two tasks finishing in one tick write two files', async () => {
    const { engine, store } = await load({ desktop: true });
    await Promise.all([engine.saveBytes(bytesOf('one'), 'a/b.txt'), engine.saveBytes(bytesOf('two'), 'a_b.txt')]);
    expect(fake.fs.list(DIR)).toEqual(['a_b (1).txt', 'a_b.txt']);
    expect(new Set([fake.fs.text(`${DIR}/a_b.txt`), fake.fs.text(`${DIR}/a_b (1).txt`)])).toEqual(new Set(['one', 'two']));
    expect(store.tasks.map((t) => t.path).sort()).toEqual([`${DIR}/a_b (1).txt`, `${DIR}/a_b.txt`]);
  });

  it.each([
    ['saved bytes', (e) => e.saveBytes(bytesOf('x'), 'r.pdf')],
    ['a file task', (e) => e.startDownload('/storage/download/f1', 'r.pdf')],
  ])('a failing write of %s leaves nothing', async (_, start) => {
    const { engine, store } = await load({ desktop: true, http: () => ({ status: 200, body: 'content' }) });
    fake.on('plugin:fs|write', () => {
      throw 'No space left on device (os error 28)';
    });
    const r = await start(engine);
    expect(r).toMatchObject({ ok: false, error: 'No space left on device (os error 28)' });
    expect(store.tasks[0]).toMatchObject({ status: 'error', error: 'No space left on device (os error 28)' });
    expect(store.tasks[0].path).toBeUndefined();
    expect(fake.fs.list(DIR)).toEqual([]);
    expect(fake.fs.openHandles()).toBe(0);
  });

  it('a body cut on the first run ends "error" with no file; the resume writes it whole', async () => {
    const server = rangeServer(FIXTURE, ['cut']);
    const { engine, store } = await load({ desktop: true, http: (req) => server.answer(req.headers) });
    expect(await engine.startDownload('/storage/download/f1', 'rapor.pdf')).toEqual({ ok: false, error: 'İndirilemedi: Transferred a partial file' });
    expect(store.tasks[0]).toMatchObject({ status: 'error', loaded: 0 });
    expect(fake.fs.list(DIR)).toEqual([]);
    expect(await engine.resumeDownload(store.tasks[0].id)).toEqual({ ok: true });
    expect(server.seen).toEqual([null, null]);
    expect(textOf(fake.fs.bytes(`${DIR}/rapor.pdf`))).toBe(FIXTURE);
  });

  // What is on disk after a file task stopped at 40 of 100 bytes, and after
  // the panel's clean-up of it: never a file under the final name.
  it.each([
    ['paused, then cancelled', [], (e, id) => e.cancelDownload(id)],
    ['failed after a resume, then "Bitenleri Temizle"', [undefined, 'fail'], async (e, id) => {
      await e.resumeDownload(id);
      expect(fake.fs.text(`${DIR}/rapor.pdf.part`)).toBe(FIXTURE.slice(0, 40));
      return e.clearFinishedDownloads();
    }],
  ])('%s: only "rapor.pdf.part" until it is removed', async (_, plan, cleanUp) => {
    const server = rangeServer(FIXTURE, plan);
    const { engine, store } = await load({ desktop: true, http: (req) => server.answer(req.headers) });
    pauseAt(engine, store, 40);
    await engine.startDownload('/storage/download/f1', 'rapor.pdf');
    const task = store.tasks[0];
    expect([task.status, task.path, fake.fs.list(DIR)]).toEqual(['paused', `${DIR}/rapor.pdf.part`, ['rapor.pdf.part']]);
    await cleanUp(engine, task.id);
    expect([store.tasks, fake.fs.list(DIR)]).toEqual([[], []]);
  });

  it('a whole download gets the next free name when its own was taken while it ran', async () => {
    const server = rangeServer(FIXTURE);
    const { engine, store } = await load({ desktop: true, http: (req) => server.answer(req.headers) });
    pauseAt(engine, store, 40);
    await engine.startDownload('/storage/download/f1', 'rapor.pdf');
    fake.fs.write(`${DIR}/rapor.pdf`, 'another');
    expect(await engine.resumeDownload(store.tasks[0].id)).toEqual({ ok: true });
    expect([fake.fs.text(`${DIR}/rapor.pdf`), fake.fs.text(`${DIR}/rapor (1).pdf`), store.tasks[0].path]).toEqual(['another', FIXTURE, `${DIR}/rapor (1).pdf`]);
    expect(fake.fs.list(DIR)).toEqual(['rapor (1).pdf', 'rapor.pdf']);
  });

  it('without a download folder the task fails with "Klasör yok"', async () => {
    const { engine, store } = await load({ desktop: true });
    fake.on('plugin:path|resolve_directory', () => {
      throw 'no download folder';
    });
    expect(await engine.saveBytes(bytesOf('x'), 'r.pdf')).toEqual({ ok: false, error: 'Klasör yok' });
    expect(store.tasks[0]).toMatchObject({ status: 'error', error: 'Klasör yok' });
  });

  it('the default folder is "omnidesk" in the download folder, created and stored; a chosen one is stored', async () => {
    const { engine } = await load({ desktop: true });
    await engine.saveBytes(bytesOf('x'), 'r.pdf');
    expect(fake.stores.get('settings.json').get('downloadDir')).toBe(DIR);
    fake.on('plugin:dialog|open', (args) => (args.title === 'İndirme klasörünü seç' && args.directory ? '/home/omni/Belgeler' : null));
    expect(await engine.chooseDownloadDir()).toBe('/home/omni/Belgeler');
    expect(fake.stores.get('settings.json').get('downloadDir')).toBe('/home/omni/Belgeler');
    await engine.openDownloadDir();
    await engine.openDownloadedFile(`${DIR}/r.pdf`);
    expect(fake.opened).toEqual(['/home/omni/Belgeler', `${DIR}/r.pdf`]);
    expect(await engine.deleteDownloadedFile(`${DIR}/r.pdf`)).toBe(true);
    expect(await engine.deleteDownloadedFile(`${DIR}/r.pdf`)).toBe(false);
  });
});

// A storage tree for folder downloads: folder id → items; file id → answers.
function storage(tree, files) {
  const asked = {};
  const http = (req) => {
    const u = new URL(req.url);
    if (u.pathname === '/api/storage/items') {
      const items = tree[u.searchParams.get('folderId')];
      return items ? { status: 200, body: JSON.stringify({ items }) } : { status: 500, body: '{"error":"liste yok"}' };
    }
    const id = decodeURIComponent(u.pathname.replace('/api/storage/download/', ''));
    asked[id] = (asked[id] || 0) + 1;
    const f = files[id];
    const a = typeof f === 'function' ? f(asked[id]) : f;
    return typeof a === 'string' ? { status: 200, headers: { 'content-length': String(a.length) }, chunks: [bytesOf(a)] } : a;
  };
  return { http, asked };
}
const file = (fileId, name, size = 4) => ({ type: 'file', id: 100, fileId, name, size });

describe('folder download', () => {
  const tree = { 1: [file('a', 'a.txt'), file('b', 'b.txt'), file('c', 'c.txt')] };
  const failing = { status: 500, body: '' };

  it('a file failing thrice: error, the root as path, the file absent; the same across a pause', async () => {
    for (const pause of [false, true]) {
      let engine;
      const s = storage(tree, {
        a: 'aaaa',
        b: failing,
        c: (n) => {
          if (pause && n === 1) engine.pauseDownload(1);
          return 'cccc';
        },
      });
      const loaded = await load({ desktop: true, http: s.http });
      engine = loaded.engine;
      const r = await engine.downloadFolder(1, 'Fotoğraflar');
      if (pause) {
        expect(r).toEqual({ ok: false, canceled: true });
        expect(loaded.store.tasks[0].status).toBe('paused');
        expect(fake.fs.list(`${DIR}/Fotoğraflar`)).toEqual(['a.txt']);
        expect(await engine.resumeDownload(1)).toEqual({ ok: false, error: '1 dosya inemedi' });
      } else expect(r).toEqual({ ok: false, error: '1 dosya inemedi' });
      expect(s.asked.b).toBe(3);
      expect(loaded.store.tasks[0]).toMatchObject({
        name: 'Fotoğraflar (3 dosya)',
        status: 'error',
        error: '1 dosya inemedi (3 denemeye rağmen)',
        path: `${DIR}/Fotoğraflar`,
        folder: true,
        loaded: 8,
        total: 12,
      });
      expect(fake.fs.list(`${DIR}/Fotoğraflar`)).toEqual(['a.txt', 'c.txt']);
    }
  });

  it('a broken-off body is retried; a cancel leaves no partial file', async () => {
    let engine;
    const s = storage(tree, {
      a: (n) => (n === 1 ? { status: 200, headers: { 'content-length': '4' }, chunks: [bytesOf('aa')], error: 'Transferred a partial file' } : 'aaaa'),
      b: 'bbbb',
      c: () => {
        engine.cancelDownload(1);
        return { status: 200, headers: { 'content-length': '4' }, chunks: [bytesOf('cc'), bytesOf('cc')] };
      },
    });
    const loaded = await load({ desktop: true, http: s.http });
    engine = loaded.engine;
    expect(await engine.downloadFolder(1, 'F')).toEqual({ ok: false, canceled: true });
    expect(s.asked.a).toBe(2);
    expect(fake.fs.text(`${DIR}/F/a.txt`)).toBe('aaaa');
    expect(fake.fs.list(`${DIR}/F`)).toEqual(['a.txt', 'b.txt']);
    expect(loaded.store.tasks).toEqual([]);
  });

  it('hostile names stay inside the root; a second download writes "(1)"', async () => {
    const walk = {
      1: [{ type: 'folder', id: 2, name: '..' }, file('x1', '../../.bashrc'), file('x2', 'a\\b.txt'), file('x3', 'a/b'), file('x4', 'a_b')],
      2: [file('x5', '..'), file('ç & ğ/?', 'iç.txt')],
    };
    const s = storage(walk, { x1: '1', x2: '2', x3: '3', x4: '4', x5: '5', 'ç & ğ/?': '6' });
    const { engine } = await load({ desktop: true, http: s.http });
    expect(await engine.downloadFolder(1, '../Kök')).toEqual({ ok: true });
    expect(await engine.downloadFolder(1, '../Kök')).toEqual({ ok: true });
    expect(fake.fs.list(DIR)).toEqual(['__Kök', '__Kök (1)']);
    expect(fake.fs.list(`${DIR}/__Kök`)).toEqual(['_', '__.._.bashrc', 'a_b', 'a_b (1)', 'a_b.txt']);
    expect(fake.fs.list(`${DIR}/__Kök/_`)).toEqual(['_', 'iç.txt']);
    expect(fake.fs.text(`${DIR}/__Kök/_/iç.txt`)).toBe('6');
    expect(fake.fs.list('/home/omni')).not.toContain('.bashrc');
    expect(s.asked['ç & ğ/?']).toBe(2);
  });

  it('a failing listing answers its error and adds no task', async () => {
    const s = storage({ 1: [{ type: 'folder', id: 2, name: 'alt' }] }, {});
    const { engine, store } = await load({ desktop: true, http: s.http });
    expect(await engine.downloadFolder(1, 'F')).toEqual({ ok: false, error: 'liste yok' });
    expect(store.tasks).toEqual([]);
    expect(fake.fs.list(DIR)).toEqual([]);
    expect(fake.callsOf('plugin:http|fetch').length).toBe(4);
  });

  it('on the web a folder download is refused', async () => {
    const { engine, store } = await load();
    expect(await engine.downloadFolder(1, 'F')).toEqual({ ok: false, error: 'Klasör indirme sadece masaüstünde' });
    expect(store.tasks).toEqual([]);
  });
});

describe('saveFromUrl', () => {
  it.each([
    ['a 404', () => new Response('', { status: 404 }), { ok: false, status: 404, error: 'HTTP 404' }],
    ['a network failure', () => Promise.reject(new TypeError('')), { ok: false, status: 0, error: 'Kaydedilemedi' }],
  ])('%s adds no task', async (_, answer, result) => {
    vi.stubGlobal('fetch', answer);
    const { engine, store } = await load();
    expect(await engine.saveFromUrl('https://cdn.example.org/a.png', 'a.png')).toEqual(result);
    expect(store.tasks).toEqual([]);
  });

  it('saves the body with the page fetch, without a token', async () => {
    const seen = [];
    vi.stubGlobal('fetch', (url, init) => (seen.push([url, init]), Promise.resolve(new Response('png'))));
    const blobs = savedFiles();
    const { engine, store } = await load();
    expect(await engine.saveFromUrl('https://cdn.example.org/a.png', 'a.png')).toEqual({ ok: true, status: 200, error: undefined });
    expect(seen).toEqual([['https://cdn.example.org/a.png', undefined]]);
    expect(await blobs[0].text()).toBe('png');
    expect(store.tasks[0]).toMatchObject({ name: 'a.png', status: 'done', loaded: 3, total: 3 });
  });
});
