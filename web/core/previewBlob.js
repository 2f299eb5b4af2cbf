// Object URLs for previews of files. The type comes from the kind the screen
// decided from the listing, never from the download's own Content-Type: a
// file listed as a picture whose download says text/html must stay plain
// bytes, not become a page of the app's origin. No PDF gets a URL typed as
// one: PDFs are drawn by the page's own viewer (components/PdfView.vue),
// never by the web view's in a frame.

const RASTER = {
  'image/png': ['png'],
  'image/jpeg': ['jpg', 'jpeg', 'jfif'],
  'image/gif': ['gif'],
  'image/webp': ['webp'],
  'image/bmp': ['bmp'],
  'image/avif': ['avif'],
  'image/x-icon': ['ico'],
  'image/vnd.microsoft.icon': [],
};
const BY_EXTENSION = new Map(Object.entries(RASTER).flatMap(([type, exts]) => exts.map((e) => [e, type])));
const OPAQUE = 'application/octet-stream';

// The raster type a listing names, as a content type ("image/png; x") or a
// file name ("foto.JPG"); plain bytes for anything else.
function rasterType(declared) {
  const text = String(declared || '').trim().toLowerCase();
  const type = text.split(';')[0].trim();
  if (Object.hasOwn(RASTER, type)) return type;
  const dot = text.lastIndexOf('.');
  return (dot >= 0 && BY_EXTENSION.get(text.slice(dot + 1))) || OPAQUE;
}

// "svg" when the listing (`declared`, a content type or a file name) names
// an SVG picture, else "image".
export function imageKind(declared) {
  const text = String(declared || '').trim().toLowerCase();
  return text.split(';')[0].trim() === 'image/svg+xml' || text.endsWith('.svg') ? 'svg' : 'image';
}

// The blob type of a preview: "image" a raster picture of the type its
// listing (`declared`) names, else plain bytes; "svg" an SVG picture, to be
// shown only as an <img>, never in a frame or a window of its own. Every
// other kind, a PDF too, is plain bytes, which no frame renders as a document.
export function previewType(kind, declared = '') {
  if (kind === 'svg') return 'image/svg+xml';
  if (kind === 'image') return rasterType(declared);
  return OPAQUE;
}

// An object URL of `bytes` (a Blob, whatever its own type, or an
// ArrayBuffer) typed by previewType; the caller revokes it.
export function previewUrl(bytes, kind, declared = '') {
  return URL.createObjectURL(new Blob([bytes], { type: previewType(kind, declared) }));
}
