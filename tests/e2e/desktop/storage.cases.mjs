import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { toneWav } from '../web/harness.mjs';
import { checkFrames, chooseTenMiB, fontMatrixPdf, loopbackRecorder, markerScript, onePagePdf, pdfShown, PNG, recordedValues, sha256, waitFor } from './start.mjs';

// One byte over the page's MEDIA_BLOB_LIMIT (web/features/storage/storageApi.js).
const OVER_MEDIA_BLOB_LIMIT = 64 * 1024 * 1024 + 1;

// Whether any file below the program's data and cache folders holds `text`.
function kept(env, text) {
  const marker = Buffer.from(text);
  for (const top of [env.XDG_DATA_HOME, env.XDG_CACHE_HOME]) {
    const root = path.join(top, 'com.mirola.omnidesk');
    for (const entry of readdirSync(root, { recursive: true, withFileTypes: true })) {
      if (entry.isFile() && readFileSync(path.join(entry.parentPath, entry.name)).includes(marker)) return true;
    }
  }
  return false;
}

const PDF = onePagePdf();

// ayse (tok-2) shares her stored file `file`, named `name`, with demo (user
// 1); answers the share as demo's "Paylaşılanlar" lists it.
async function shareWithDemo(api, file, name) {
  const shared = await fetch(`${api}/api/friend-shares`, {
    method: 'POST',
    headers: { authorization: 'Bearer tok-2', 'content-type': 'application/json' },
    body: JSON.stringify({ itemType: 'file', fileId: file.id, friendIds: [1], canView: true, canDownload: true }),
  });
  assert.equal(shared.status, 200);
  const { shares } = await (await fetch(`${api}/api/friend-shares/shared-with-me`, { headers: { authorization: 'Bearer tok-1' } })).json();
  const share = shares.find((x) => (x.itemName || x.name || x.fileName) === name);
  assert.ok(share, JSON.stringify(shares));
  return share;
}

export default (win) => [
  [
    'file manager: audio comes from bytes fetched with the token in a header; the web view keeps no streamed media answer, only the picture beside it',
    async () => {
      const add = async (fields) => (await win.control('/__test/storage/file', { username: 'demo', cacheable: true, ...fields })).json();
      const audio = await add({ name: 'ses.wav', contentType: 'audio/wav', base64: toneWav(1).toString('base64') });
      await win.goto(`/storage/files?file=${encodeURIComponent(audio.fileId)}`);
      // Without the media components (this machine may lack some) the notice takes the player's place.
      await win.find('.pv audio, .pv .inline');
      const fetched = (await win.requests()).filter((r) => r.path.endsWith(`/storage/download/${audio.fileId}`) || r.path.endsWith(`/storage/preview/${audio.fileId}`));
      assert.deepEqual(fetched.map((r) => [r.path, Boolean(r.headers.authorization), r.query.token ?? null]),
        [[`/api/storage/download/${audio.fileId}`, true, null]]);
      if (await win.js('return Boolean(document.querySelector(".pv audio"));')) {
        const played = await win.js(`const el = document.querySelector('.pv audio');
          if (el.readyState < 1) await new Promise((ok, no) => { el.onloadedmetadata = ok; el.onerror = () => no(new Error('media error ' + el.error?.code)); });
          return [el.getAttribute('src'), Math.round(el.duration)];`);
        assert.match(played[0], /^blob:omnidesk:\/\/localhost\//);
        assert.equal(played[1], 1);
      }
      await win.click('.pv .p-dialog-close-button');

      // A file over the limit streams from the preview address, which carries
      // the token. Loaded by a media element, the answer (cacheable as it is)
      // stays out of the web view's cache; the same answer loaded by a
      // picture is kept, so a kept media answer would show too.
      const film = await add({ name: 'film.mp4', contentType: 'video/mp4', size: OVER_MEDIA_BLOB_LIMIT });
      const picture = await add({ name: 'resim.png', contentType: 'image/png', base64: PNG });
      await win.goto(`/storage/files?file=${encodeURIComponent(film.fileId)}`);
      await win.find('.pv video, .pv .inline');
      const token = await win.js('return window.__OMNIDESK__.invoke("plugin:store|load", {path: "auth.json"}).then((rid) => window.__OMNIDESK__.invoke("plugin:store|get", {rid, key: "authToken"}));');
      const streamed = `${win.api}/api/storage/preview/${film.fileId}?token=${token}`;
      const player = await win.js('return document.querySelector(".pv video")?.getAttribute("src") ?? null;');
      if (player !== null) assert.equal(player, streamed);
      await win.click('.pv .p-dialog-close-button');
      await win.js('const v = document.createElement("video"); v.id = "streamed"; v.muted = true; v.preload = "auto"; v.src = arguments[0]; document.body.append(v); return true;', streamed);
      await waitFor(async () => (await win.requests()).some((r) => r.path === `/api/storage/preview/${film.fileId}` && r.query.token === token), 20000, 'the video asked for');
      await win.js('const i = new Image(); i.src = arguments[0]; await i.decode(); return true;', `${win.api}/api/storage/preview/${picture.fileId}?token=${token}`);
      await waitFor(() => kept(win.env, `/storage/preview/${picture.fileId}?token=`), 30000, 'the picture in the web view cache');
      assert.equal(kept(win.env, `/storage/preview/${film.fileId}?token=`), false, 'the streamed address is in no file of the program');
      await win.js('document.getElementById("streamed").remove(); return true;');
    },
  ],
  [
    'file manager: a chosen 10 MiB file arrives byte-exact through the native sender, the job ring moves, the tile shows',
    async () => {
      const bytes = await chooseTenMiB(win, 'büyük-dosya.bin', { at: '/storage/files', input: '[data-picker]', progress: '.job .ring' });
      await win.find('[data-item="büyük-dosya.bin"]', { timeout: 60000 });
      await win.waitText('10 MB');
      const rings = await recordedValues(win);
      assert.ok(rings.some((p) => p > 0 && p < 100), `the ring between 0 and 100: ${rings}`);
      const { files } = await (await fetch(`${win.api}/__test/storage/tok-1`)).json();
      const stored = files.find((f) => f.name === 'büyük-dosya.bin');
      assert.equal(sha256(Buffer.from(stored.base64, 'base64')), sha256(bytes));
      const sent = (await win.requests()).filter((r) => r.path === '/api/storage/upload');
      assert.equal(sent.length, 1);
      assert.match(sent[0].headers['content-type'], /^multipart\/form-data; boundary=/);
      await win.screenshot('storage-uploaded');
    },
  ],
  [
    'file manager: a PDF opens in the preview dialog, drawn by the page itself in no frame, from script files of the page',
    async () => {
      const downloads = () => readdirSync(path.join(win.env.HOME, 'Downloads'), { recursive: true });
      const before = downloads();
      const pdf = await (await win.control('/__test/storage/file', { username: 'demo', name: 'belge.pdf', contentType: 'application/pdf', base64: PDF.toString('base64') })).json();
      await win.goto(`/storage/files?file=${encodeURIComponent(pdf.fileId)}`);
      assert.equal(await pdfShown(win, '.pv'), '1 / 1');
      await checkFrames(win, []);
      assert.equal(await win.js('return document.querySelectorAll("iframe, embed, object").length;'), 0);
      await win.screenshot('storage-preview-pdf');
      assert.deepEqual(downloads(), before, 'the PDF is shown, not downloaded');
      await win.click('.pv .p-dialog-close-button');
    },
  ],
  [
    'file manager and shared with me: an HTML preview shows in a sandboxed frame whose script reaches neither the bridge nor the command channel; a shared PDF in no frame at all',
    async () => {
      const html = Buffer.from('<p>Merhaba sayfa</p><script>parent.document.body.dataset.pwned = "1"</script>').toString('base64');
      const add = async (username, name, contentType, base64) => (await win.control('/__test/storage/file', { username, name, contentType, base64 })).json();
      const opened = async (at, kind) => {
        await win.goto(at);
        if (kind === 'pdf') {
          assert.equal(await pdfShown(win, '.pv'), '1 / 1');
          await checkFrames(win, []);
        } else {
          const frame = await win.find('.pv iframe.pv__frame');
          await waitFor(() => win.withFrame(frame, () => win.js('return document.body.innerText.includes("Merhaba sayfa");')), 30000, 'the page in its frame');
          await checkFrames(win, [kind]);
        }
        assert.equal(await win.js('return document.body.dataset.pwned ?? null;'), null);
        await win.click('.pv .p-dialog-close-button');
      };
      const own = await add('demo', 'sayfa.html', 'text/html', html);
      await opened(`/storage/files?file=${encodeURIComponent(own.fileId)}`, 'sandboxed');
      // ayse shares a page and a PDF with demo.
      for (const [name, type, bytes, kind] of [['onun sayfası.html', 'text/html', html, 'sandboxed'], ['onun belgesi.pdf', 'application/pdf', PDF.toString('base64'), 'pdf']]) {
        const share = await shareWithDemo(win.api, await add('ayse', name, type, bytes), name);
        await opened(`/storage/shared?share=${share.id}`, kind);
      }
    },
  ],
  [
    'a friend\'s PDF whose font matrix carries script, opened from "Paylaşılanlar" and from the file manager, is drawn and runs none of it',
    async () => {
      const recorder = await loopbackRecorder();
      try {
        const hostile = fontMatrixPdf(markerScript(recorder.url), 'Paylasilan belge').toString('base64');
        const file = await (await win.control('/__test/storage/file', { username: 'ayse', name: 'yazı tipi.pdf', contentType: 'application/pdf', base64: hostile })).json();
        const share = await shareWithDemo(win.api, file, 'yazı tipi.pdf');
        const own = await (await win.control('/__test/storage/file', { username: 'demo', name: 'yazı tipi.pdf', contentType: 'application/pdf', base64: hostile })).json();
        for (const [at, shot] of [[`/storage/shared?share=${share.id}`, 'storage-shared-fontmatrix-pdf'], [`/storage/files?file=${encodeURIComponent(own.fileId)}`, null]]) {
          await win.goto(at);
          assert.equal(await pdfShown(win, '.pv'), '1 / 1');
          // Time for a script to run and its request to arrive, were there one.
          await new Promise((r) => setTimeout(r, 1500));
          if (shot) await win.screenshot(shot);
          await checkFrames(win, []);
          assert.equal(await win.js('return document.documentElement.dataset.pdfRan ?? null;'), null, 'no script of the document ran in the page');
          assert.deepEqual(recorder.asked, [], 'no script of the document reached the loopback server');
          await win.click('.pv .p-dialog-close-button');
        }
      } finally {
        await recorder.close();
      }
    },
  ],
];
