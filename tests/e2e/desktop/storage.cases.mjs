import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { chooseTenMiB, recordedValues, sha256, waitFor } from './start.mjs';

// A one-page PDF saying "Merhaba PDF", with a correct cross-reference table.
function onePagePdf() {
  const text = 'BT /F1 24 Tf 72 720 Td (Merhaba PDF) Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}
const PDF = onePagePdf();

export default (win) => [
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
    'file manager: a PDF opens in the preview dialog',
    async () => {
      const downloads = () => readdirSync(path.join(win.env.HOME, 'Downloads'), { recursive: true });
      const before = downloads();
      const pdf = await (await win.control('/__test/storage/file', { username: 'demo', name: 'belge.pdf', contentType: 'application/pdf', base64: PDF.toString('base64') })).json();
      await win.goto(`/storage/files?file=${encodeURIComponent(pdf.fileId)}`);
      const frame = await win.find('.pv iframe.pv__frame');
      assert.match(await win.js('return document.querySelector(".pv iframe.pv__frame").src;'), /^blob:/);
      // WebKitGTK shows a PDF document in its own viewer, a frame inside the document.
      const viewer = () => win.js('return [document.contentType, document.querySelector("iframe")?.getAttribute("src") || ""];');
      const [type, src] = await waitFor(() => win.withFrame(frame, viewer), 30000, 'the PDF viewer in the frame');
      assert.equal(type, 'application/pdf');
      assert.match(src, /^webkit-pdfjs-viewer:\/\//);
      await new Promise((r) => setTimeout(r, 2000));
      await win.screenshot('storage-preview-pdf');
      assert.deepEqual(downloads(), before, 'the PDF is shown, not downloaded');
      await win.click('.pv .p-dialog-close-button');
    },
  ],
];
