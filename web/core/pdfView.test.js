import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';

// PDF.js stands in for itself here only as far as the viewer talks to it: the
// document and page objects it hands out. Its real reading of PDFs runs in
// the browser and the real-window suites.
const pdfjs = vi.hoisted(() => ({ GlobalWorkerOptions: { workerSrc: '' }, getDocument: null }));
vi.mock('pdfjs-dist/legacy/build/pdf.min.mjs', () => pdfjs);

import PdfView from './components/PdfView.vue';
import { PDF_OPTIONS } from './pdfDocument.js';

const WIDTH = 600;
const HEIGHT = 800;

// A document of `pages` pages whose every page has these annotations.
function fakeDocument({ pages = 3, annotations = [], failure = null } = {}) {
  const seen = { opened: [], pages: [], scales: [], destroyed: 0 };
  const busy = new Set();
  pdfjs.getDocument = vi.fn((params) => {
    seen.opened.push(params);
    return {
      promise: failure ? Promise.reject(failure) : Promise.resolve(doc),
      destroy: () => (seen.destroyed += 1),
    };
  });
  const viewportAt = (scale) => ({
    width: WIDTH * scale,
    height: HEIGHT * scale,
    convertToViewportPoint: (x, y) => [x * scale, (HEIGHT - y) * scale],
  });
  const doc = {
    numPages: pages,
    getPage: async (n) => {
      seen.pages.push(n);
      return {
        getViewport: ({ scale }) => viewportAt(scale),
        // As PDF.js, one render at a time on a canvas: the next throws until the
        // one under way has ended (finished, or cancelled and settled).
        render: ({ canvas, viewport }) => {
          if (busy.has(canvas)) throw new Error('Cannot use the same canvas during multiple render() operations.');
          busy.add(canvas);
          let cancel;
          const promise = new Promise((resolve, reject) => {
            const timer = setTimeout(resolve, 5);
            // A cancelled render ends at its next step, not at once.
            const cancelled = () => reject(Object.assign(new Error('cancelled'), { name: 'RenderingCancelledException' }));
            cancel = () => (clearTimeout(timer), setTimeout(cancelled, 3));
          }).finally(() => busy.delete(canvas));
          promise.then(() => seen.scales.push(viewport.width / WIDTH), () => {});
          return { promise, cancel };
        },
        getAnnotations: async () => annotations,
      };
    },
  };
  return seen;
}

// Until every render under way has ended.
const settle = async () => {
  for (let i = 0; i < 4; i++) {
    await flushPromises();
    await new Promise((r) => setTimeout(r, 10));
  }
};

async function viewer(options) {
  const seen = fakeDocument(options);
  const w = mount(PdfView, { props: { data: new Blob([new Uint8Array([37, 80, 68, 70])]), name: 'rapor.pdf' }, attachTo: document.body });
  await settle();
  return { w, seen };
}

const click = async (w, control) => {
  await w.find(`[data-pdf="${control}"]`).trigger('click');
  await settle();
};

afterEach(() => {
  document.body.innerHTML = '';
});

describe('the PDF viewer', () => {
  it('reads the bytes with no code compiled, no XFA or WebAssembly, its worker from the page\'s own files', async () => {
    const { w, seen } = await viewer();
    expect(seen.opened).toHaveLength(1);
    const [params] = seen.opened;
    expect([...params.data]).toEqual([37, 80, 68, 70]);
    expect(params).toMatchObject({ isEvalSupported: false, enableXfa: false, useWasm: false });
    expect(params).toMatchObject(PDF_OPTIONS);
    expect(pdfjs.GlobalWorkerOptions.workerSrc).toMatch(/^\/[^/].*pdf\.worker\.min\.mjs$/);
    expect(w.find('iframe').exists()).toBe(false);
    expect(w.find('canvas').exists()).toBe(true);
    w.unmount();
    expect(seen.destroyed).toBe(1);
  });

  it('pages through and zooms within its steps', async () => {
    const { w, seen } = await viewer({ pages: 3 });
    const page = () => w.find('[data-pdf="page"]').text();
    expect(page()).toBe('1 / 3');
    expect(w.find('[data-pdf="prev"]').attributes('disabled')).toBeDefined();
    await click(w, 'next');
    await click(w, 'next');
    expect(page()).toBe('3 / 3');
    expect(w.find('[data-pdf="next"]').attributes('disabled')).toBeDefined();
    await w.find('.pdf').trigger('keydown', { key: 'Home' });
    await settle();
    expect(page()).toBe('1 / 3');
    expect(seen.pages).toEqual([1, 2, 3, 1]);

    const fit = seen.scales.at(-1);
    const zoomed = [];
    for (let i = 0; i < 8; i++) {
      await click(w, 'zoom-in');
      zoomed.push(w.find('[data-pdf="fit"]').text());
    }
    expect(zoomed).toEqual(['%125', '%150', '%200', '%300', '%300', '%300', '%300', '%300']);
    expect(seen.scales.at(-1) / fit).toBeCloseTo(3);
    await click(w, 'fit');
    expect(seen.scales.at(-1)).toBeCloseTo(fit);
    await w.find('.pdf').trigger('keydown', { key: '-' });
    await settle();
    expect(w.find('[data-pdf="fit"]').text()).toBe('%75');
    w.unmount();
  });

  it('a page or zoom asked for while a render runs is drawn once that render has ended, with no error', async () => {
    const { w, seen } = await viewer({ pages: 3 });
    const fit = seen.scales.at(-1);
    for (const control of ['zoom-in', 'next', 'zoom-in', 'zoom-out', 'zoom-in']) await w.find(`[data-pdf="${control}"]`).trigger('click');
    await settle();
    expect(w.find('.err').exists()).toBe(false);
    expect(w.find('[data-pdf="page"]').text()).toBe('2 / 3');
    expect(w.find('[data-pdf="fit"]').text()).toBe('%150');
    expect(seen.scales.at(-1) / fit).toBeCloseTo(1.5);
    w.unmount();
  });

  it('lays the web links of a page over it, and nothing else of its annotations', async () => {
    const annotations = [
      { subtype: 'Link', url: 'https://example.invalid/belge', rect: [72, 700, 400, 760] },
      { subtype: 'Link', dest: 'bolum2', rect: [72, 600, 400, 660] },
      { subtype: 'Link', url: '', rect: [0, 0, 10, 10] },
      { subtype: 'Widget', url: 'https://example.invalid/form', rect: [0, 0, 10, 10] },
    ];
    const { w, seen } = await viewer({ annotations });
    const links = w.findAll('.pdf__links a');
    expect(links.map((a) => [a.attributes('href'), a.attributes('target'), a.attributes('rel')])).toEqual([
      ['https://example.invalid/belge', '_blank', 'noopener noreferrer'],
    ]);
    const scale = seen.scales.at(-1);
    const at = (side) => parseFloat(links[0].element.style[side]);
    expect([at('left'), at('top'), at('width'), at('height')].map((v) => v / scale)).toEqual(
      [72, HEIGHT - 760, 328, 60].map((v) => expect.closeTo(v, 3)),
    );
    w.unmount();
  });

  it.each([
    [Object.assign(new Error('No password given'), { name: 'PasswordException' }), 'Bu PDF parolayla korunuyor; önizlemesi yok.'],
    [Object.assign(new Error('Invalid PDF structure.'), { name: 'InvalidPDFException' }), 'PDF gösterilemedi.'],
  ])('a document that cannot be read says so (%s)', async (failure, text) => {
    const { w } = await viewer({ failure });
    expect(w.find('.err').text()).toBe(text);
    expect(w.find('[data-pdf="page"]').exists()).toBe(false);
    w.unmount();
  });
});

describe('the PDF library we ship', () => {
  // Older releases compiled font programs and PostScript functions into code;
  // the one shipped must hold no such path, whatever the options say. The one
  // constant text allowed is core-js's last way to find the global object.
  const GLOBAL_LOOKUP = 'Function("return this")()';
  it.each(['pdf.min.mjs', 'pdf.worker.min.mjs'])('legacy/build/%s compiles no code', (file) => {
    const require = createRequire(import.meta.url);
    const dir = path.dirname(require.resolve('pdfjs-dist/package.json'));
    const text = readFileSync(path.join(dir, 'legacy/build', file), 'utf8').replaceAll(GLOBAL_LOOKUP, '');
    expect(text.match(/\bnew Function\s*\(|(?<![\w$.])eval\s*\(|\bFunction\s*\(\s*["'`]/g)).toBeNull();
  });
});
