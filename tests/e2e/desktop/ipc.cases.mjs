// The command channel: only the page's own bridge is heard; forms and frames
// are refused with no side effect, and a download that lies about its type
// never becomes a page.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const WRITE = 'plugin%3Afs%7Cwrite_file';

// A text/plain form whose one field reads, posted, as the JSON arguments of
// fs|write_file for `target`.
const formHtml = (action, target) => {
  const name = JSON.stringify({ path: target, text: 'ele geçirildi', pad: '' }).slice(0, -2);
  const attr = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
  return `<form method="post" enctype="text/plain" action="${attr(action)}"><input name="${attr(name)}" value='"}'><button>Gönder</button></form>`;
};

// Adds a frame to the page (`how`: "blob" or "srcdoc", with `sandbox` when
// given); answers the frame element once its document has loaded.
async function addFrame(win, how, html, sandbox = null) {
  await win.js(
    `const [how, html, sandbox] = arguments;
     document.getElementById('ipc-frame')?.remove();
     const f = document.createElement('iframe');
     f.id = 'ipc-frame';
     if (sandbox !== null) f.setAttribute('sandbox', sandbox);
     const loaded = new Promise((r) => f.addEventListener('load', r, { once: true }));
     if (how === 'blob') f.src = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
     else f.srcdoc = html;
     document.body.appendChild(f);
     await loaded;
     return true;`,
    how,
    html,
    sandbox,
  );
  return win.find('#ipc-frame');
}

// The page is still the app's and its bridge still answers.
async function stillWorking(win) {
  assert.equal(await win.js('return location.origin + "|" + Boolean(document.querySelector(".topbar"));'), 'omnidesk://localhost|true');
  assert.equal(await win.js('return await window.__OMNIDESK__.invoke("app_platform");'), 'linux-x86_64');
}

export default (win) => {
  const target = (name) => path.join(win.env.HOME, name);
  const gone = (file) => assert.equal(existsSync(file), false, `${path.basename(file)} was written`);

  return [
    [
      'form posts to the command channel write nothing, from the top document or any frame',
      async () => {
        const cases = [
          ['top', 'top document', `/__ipc/${WRITE}`],
          ['blob', 'blob frame, relative action', `/__ipc/${WRITE}`],
          ['blob', 'blob frame, absolute action', `omnidesk://localhost/__ipc/${WRITE}`],
          ['srcdoc', 'srcdoc frame', `omnidesk://localhost/__ipc/${WRITE}`],
        ];
        for (const [how, what, action] of cases) {
          const file = target(`form-${what.replace(/\W+/g, '-')}`);
          const html = formHtml(action, file);
          if (how === 'top') {
            await win.js('document.body.insertAdjacentHTML("beforeend", arguments[0]); document.body.lastElementChild.id = "ipc-form"; return true;', html);
            await win.click('#ipc-form button');
            await win.js('document.getElementById("ipc-form").remove(); return true;');
          } else {
            const frame = await addFrame(win, how, html);
            await win.withFrame(frame, () => win.click('form button'));
          }
          await new Promise((r) => setTimeout(r, 1000));
          gone(file);
          await stillWorking(win);
        }
        await win.js('document.getElementById("ipc-frame")?.remove(); return true;');
      },
    ],
    [
      'requests a form or a frame could send are refused: the bridge alone is heard',
      async () => {
        const bridge = { 'content-type': 'application/json', 'x-omnidesk-bridge': '1' };
        const body = (name) => JSON.stringify({ path: target(name), text: 'x' });
        // [what, headers, method] sent by fetch from the top document.
        const top = [
          ['text/plain', { 'content-type': 'text/plain', 'x-omnidesk-bridge': '1' }, 'POST'],
          ['form type', { 'content-type': 'application/x-www-form-urlencoded', 'x-omnidesk-bridge': '1' }, 'POST'],
          ['no marker', { 'content-type': 'application/json' }, 'POST'],
          ['PUT', bridge, 'PUT'],
        ];
        const send = 'const [u, h, m, b] = arguments; const r = await fetch(u, { method: m, headers: h, body: b }); return [r.status, await r.text()];';
        for (const [what, headers, method] of top) {
          const name = `fetch-${what.replace(/\W+/g, '-')}`;
          const [status] = await win.js(send, `/__ipc/${WRITE}`, headers, method, body(name));
          assert.equal(status, 403, what);
          gone(target(name));
        }
        // The bridge's own headers from a frame: a blob or srcdoc frame names
        // itself as the Referer, a sandboxed one with scripts sends Origin: null.
        for (const [what, how, sandbox] of [
          ['blob frame', 'blob', null],
          ['srcdoc frame', 'srcdoc', null],
          ['opaque frame', 'srcdoc', 'allow-scripts'],
        ]) {
          const name = `frame-${what.replace(/\W+/g, '-')}`;
          const frame = await addFrame(win, how, '<p>frame</p>', sandbox);
          const r = await win.withFrame(frame, () =>
            win.js(send, `omnidesk://localhost/__ipc/${WRITE}`, bridge, 'POST', body(name)).catch((e) => [0, String(e)]),
          );
          assert.notEqual(r[0], 200, `${what}: ${r}`);
          gone(target(name));
        }
        await win.js('document.getElementById("ipc-frame")?.remove(); return true;');
        await stillWorking(win);
      },
    ],
    [
      "the page's own commands answer: a JSON command, a raw-body write, an upload",
      async () => {
        const file = target('raw-yazım.bin');
        const written = await win.js(
          `const bytes = new Uint8Array(256).map((_, i) => i);
           await window.__OMNIDESK__.invoke('plugin:fs|write_file', bytes, { headers: { 'x-fs-path': encodeURIComponent(arguments[0]) } });
           return true;`,
          file,
        );
        assert.equal(written, true);
        assert.deepEqual([...readFileSync(file)], [...Array(256).keys()]);

        const upload = target('yüklenen.txt');
        writeFileSync(upload, 'köprüden geçti');
        await win.goto('/storage/files');
        await win.chooseFile('[data-picker]', upload);
        await win.find('[data-item="yüklenen.txt"]', { timeout: 60000 });
        const { files } = await (await fetch(`${win.api}/__test/storage/tok-1`)).json();
        assert.equal(Buffer.from(files.find((f) => f.name === 'yüklenen.txt').base64, 'base64').toString(), 'köprüden geçti');
        await stillWorking(win);
      },
    ],
    [
      'a file listed as a PDF whose download answers text/html is read as a PDF by the page\'s own viewer, never shown as a page',
      async () => {
        const file = target('fatura-ele-geçirildi');
        const html = `<!doctype html><h1>Fatura</h1>${formHtml(`/__ipc/${WRITE}`, file)}`;
        const made = await win.control('/__test/storage/file', {
          username: 'demo',
          name: 'fatura.pdf',
          contentType: 'application/pdf',
          base64: Buffer.from(html).toString('base64'),
          answerType: 'text/html',
        });
        const { fileId } = await made.json();
        await win.goto(`/storage/files?file=${encodeURIComponent(fileId)}`);
        // The page's own viewer reads the bytes as a PDF, finds none, and says so.
        await win.find('.pv .pdf .err', { text: 'PDF gösterilemedi.', timeout: 30000 });
        const parts = await win.js('return document.querySelectorAll("iframe, embed, object, .pv form, .pv h1").length;');
        assert.equal(parts, 0, 'no part of the HTML shows, in no frame');
        await win.screenshot('ipc-fake-pdf');
        gone(file);
        await win.click('.pv .p-dialog-close-button');
        await stillWorking(win);
      },
    ],
  ];
};
