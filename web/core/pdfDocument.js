// PDFs of anyone are read by our own copy of PDF.js and drawn to canvases of
// the page, under the page's content policy: no frame, no viewer of the web
// view, no script of the document. The library loads on the first PDF shown,
// never at start-up; its worker is one of the page's own script files.
import workerSrc from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';

// What the library may do with a document: compile nothing (older releases
// turned font programs into code unless told not to, the hole that let a
// FontMatrix run script), no XFA forms, no WebAssembly decoders (the content
// policy allows no compiling), fonts only from the document or the system.
export const PDF_OPTIONS = Object.freeze({
  isEvalSupported: false,
  enableXfa: false,
  useWasm: false,
  useSystemFonts: true,
  stopAtErrors: false,
});

let library = null;

// The PDF.js module, loaded once, its worker set to the page's own file.
export function pdfLibrary() {
  library ||= import('pdfjs-dist/legacy/build/pdf.min.mjs').then((pdfjs) => {
    pdfjs.GlobalWorkerOptions.workerSrc = workerSrc;
    return pdfjs;
  });
  return library;
}

// Starts reading `bytes` (a Blob or an ArrayBuffer): the loading task, whose
// `promise` gives the document and whose `destroy()` ends it and its worker.
export async function openPdf(bytes) {
  const pdfjs = await pdfLibrary();
  const data = new Uint8Array(bytes instanceof Blob ? await bytes.arrayBuffer() : bytes);
  return pdfjs.getDocument({ data, ...PDF_OPTIONS });
}

// The links of a page as [{ url, left, top, width, height }] in CSS pixels
// of `viewport`: only links to an address (PDF.js keeps those it can parse as
// absolute); jumps inside the document and actions of other kinds are left out.
export async function pageLinks(page, viewport) {
  const annotations = await page.getAnnotations({ intent: 'display' });
  return annotations
    .filter((a) => a.subtype === 'Link' && typeof a.url === 'string' && a.url)
    .map((a) => {
      const [x1, y1] = viewport.convertToViewportPoint(a.rect[0], a.rect[1]);
      const [x2, y2] = viewport.convertToViewportPoint(a.rect[2], a.rect[3]);
      return { url: a.url, left: Math.min(x1, x2), top: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1) };
    });
}
