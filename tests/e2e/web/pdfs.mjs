// PDFs that the browser and real-window suites make for themselves.
// The bytes of a PDF of these object bodies (object n is objects[n - 1], the
// catalog first), with a correct cross-reference table. A body is text or a
// [dictionary text, stream bytes] pair.
function pdfOf(objects) {
  const parts = [Buffer.from('%PDF-1.4\n%\xe2\xe3\xcf\xd3\n', 'latin1')];
  let size = parts[0].length;
  const add = (chunk) => {
    const bytes = typeof chunk === 'string' ? Buffer.from(chunk, 'latin1') : chunk;
    parts.push(bytes);
    size += bytes.length;
  };
  const offsets = objects.map((body, i) => {
    const at = size;
    if (typeof body === 'string') add(`${i + 1} 0 obj\n${body}\nendobj\n`);
    else {
      add(`${i + 1} 0 obj\n${body[0]}\nstream\n`);
      add(body[1]);
      add('\nendstream\nendobj\n');
    }
    return at;
  });
  const xref = size;
  add(`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`);
  add(`trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return Buffer.concat(parts);
}

const stream = (dict, bytes) => [`<< ${dict} /Length ${bytes.length} >>`, Buffer.from(bytes, 'latin1')];

// A PDF of these pages, each {text, links}: the text in Helvetica at the top,
// each of `links` ({uri, rect: [x1, y1, x2, y2] in points from the bottom
// left}) a link annotation over that area.
export function textPdf(pages) {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids = [];
  for (const { text, links = [] } of pages) {
    const at = objects.length + 1;
    const annots = links.map((_, i) => `${at + 2 + i} 0 R`).join(' ');
    kids.push(`${at} 0 R`);
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${at + 1} 0 R /Resources << /Font << /F1 3 0 R >> >>${links.length ? ` /Annots [${annots}]` : ''} >>`,
      stream('', `BT /F1 24 Tf 72 720 Td (${text}) Tj ET`),
      ...links.map(({ uri, rect }) => `<< /Type /Annot /Subtype /Link /Rect [${rect.join(' ')}] /Border [0 0 0] /A << /S /URI /URI (${uri}) >> >>`),
    );
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${kids.length} >>`;
  return pdfOf(objects);
}

// A one-page PDF saying `text`, with these links (see textPdf).
export const onePagePdf = (text = 'Merhaba PDF', links = []) => textPdf([{ text, links }]);

// Type 1 font programs (charstrings, eexec encryption), just enough for one
// glyph "A": a filled box.
const CHARSTRING_OPS = { hsbw: 13, rmoveto: 21, hlineto: 6, vlineto: 7, closepath: 9, endchar: 14 };

function charstringNumber(v) {
  if (v >= -107 && v <= 107) return [v + 139];
  if (v >= 108 && v <= 1131) return [((v - 108) >> 8) + 247, (v - 108) & 0xff];
  if (v <= -108 && v >= -1131) return [((-v - 108) >> 8) + 251, (-v - 108) & 0xff];
  return [255, (v >>> 24) & 0xff, (v >>> 16) & 0xff, (v >>> 8) & 0xff, v & 0xff];
}

function encrypt(bytes, key) {
  let r = key;
  return Buffer.from(
    bytes.map((plain) => {
      const cipher = plain ^ (r >> 8);
      r = ((cipher + r) * 52845 + 22719) & 0xffff;
      return cipher;
    }),
  );
}

// One charstring of `program` (numbers and operator names), encrypted with its
// four leading bytes as the font's /lenIV says.
const charstring = (...program) =>
  encrypt([0, 0, 0, 0, ...program.flatMap((op) => (typeof op === 'number' ? charstringNumber(op) : [CHARSTRING_OPS[op]]))], 4330);

function type1Font(name) {
  const clear = Buffer.from(
    `%!PS-AdobeFont-1.0: ${name} 001.000\n11 dict begin\n/FontInfo 1 dict dup begin /version (001.000) readonly def end readonly def\n` +
      `/FontName /${name} def\n/PaintType 0 def\n/FontType 1 def\n/FontBBox {0 0 600 700} readonly def\n` +
      '/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n',
    'latin1',
  );
  const glyphs = [
    ['.notdef', charstring(0, 600, 'hsbw', 'endchar')],
    ['A', charstring(0, 600, 'hsbw', 50, 0, 'rmoveto', 500, 'hlineto', 700, 'vlineto', -500, 'hlineto', 'closepath', 'endchar')],
  ];
  const line = (text) => Buffer.from(text, 'latin1');
  const secret = Buffer.concat([
    Buffer.from([0, 0, 0, 0]),
    line(
      'dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n' +
        '/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n/lenIV 4 def\n' +
        '/BlueValues [] def\n/MinFeature {16 16} def\n/password 5839 def\n' +
        `2 index /CharStrings ${glyphs.length} dict dup begin\n`,
    ),
    ...glyphs.flatMap(([glyph, bytes]) => [line(`/${glyph} ${bytes.length} RD `), bytes, line(' ND\n')]),
    line('end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n'),
  ]);
  const hidden = encrypt([...secret], 55665);
  return { bytes: Buffer.concat([clear, hidden]), length1: clear.length, length2: hidden.length };
}

// A PDF string literal of `text`.
const pdfString = (text) => `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;

// A PDF whose embedded Type 1 font has a FontMatrix that ends in a string
// made to close the call a viewer that compiles glyph outlines into code
// writes for it, and run `script` (PDF.js before 4.2.67, with eval allowed).
// The text is drawn in a mode that also adds it to the clip, which needs the
// outlines; `label` is drawn beside it in Helvetica.
export function fontMatrixPdf(script, label = 'FontMatrix denemesi') {
  const font = type1Font('Probe');
  const matrix = `[0.001 0 0 0.001 0 ${pdfString(`0); ${script}; (0`)}]`;
  return pdfOf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 8 0 R >> >> >>',
    stream('', `BT /F2 28 Tf 72 720 Td (${label}) Tj ET\nq BT /F1 96 Tf 4 Tr 72 560 Td (AAA) Tj ET Q\nBT /F1 96 Tf 72 420 Td (AAA) Tj ET`),
    `<< /Type /Font /Subtype /Type1 /BaseFont /Probe /FirstChar 65 /LastChar 65 /Widths [600] /FontDescriptor 6 0 R /FontMatrix ${matrix} >>`,
    '<< /Type /FontDescriptor /FontName /Probe /Flags 32 /FontBBox [0 0 600 700] /ItalicAngle 0 /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>',
    stream(`/Length1 ${font.length1} /Length2 ${font.length2} /Length3 0`, font.bytes.toString('latin1')),
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ]);
}

// Waits until the page's own PDF viewer inside `within` (a CSS selector) has
// drawn its page in the Playwright page `p`: its canvas holds dark pixels and
// it shows no error.
export const pdfDrawn = (p, within) =>
  p.waitForFunction((root) => {
    const c = document.querySelector(`${root} .pdf canvas`);
    if (!c || !c.width || document.querySelector(`${root} .pdf .err`)) return false;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 16) if (d[i] < 96) return true;
    return false;
  }, within);
