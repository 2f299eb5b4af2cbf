import JSZip from 'jszip';
import { sizeText, compareTr } from '../../core/format.js';

// What the community screens know about a shared file from its name, and the
// small computations of their cards and threads.

const PICTURE = ['.jpg', '.jpeg', '.png', '.gif', '.webp', '.svg', '.bmp', '.ico'];
const TEXT = [
  '.txt', '.md', '.json', '.xml', '.html', '.css', '.py', '.sh', '.bat', '.sql', '.yml', '.yaml', '.ini', '.conf',
  '.log', '.csv', '.js', '.ts', '.vue',
];
export const COPY_LIMIT = 2 * 1024 * 1024;
export const TEXT_CUT = 50000;
export const CUT_MARK = '\n\n… (kesildi)';

// The lower-cased extension: ".tar.gz" as one, else from the last dot when
// that dot is not the first character; '' without one.
export function extensionOf(name) {
  const lower = String(name || '').toLowerCase();
  if (lower.endsWith('.tar.gz') && lower.length > '.tar.gz'.length) return '.tar.gz';
  const dot = lower.lastIndexOf('.');
  return dot > 0 ? lower.slice(dot) : '';
}

export function kindOf(name) {
  const ext = extensionOf(name);
  if (PICTURE.includes(ext)) return 'image';
  if (TEXT.includes(ext)) return 'text';
  if (ext === '.zip') return 'zip';
  return 'unsupported';
}

export const canPreview = (script) => kindOf(script.fileName) !== 'unsupported';
export const canCopy = (script) => kindOf(script.fileName) === 'text' && Number(script.fileSize) <= COPY_LIMIT;

export const cutText = (text) => (text.length > TEXT_CUT ? text.slice(0, TEXT_CUT) + CUT_MARK : text);

// Whole bytes, one decimal with the Turkish comma above them ("10 B",
// "1,5 MB"), "0 B" for a missing or zero size.
export const fileSize = (bytes) => sizeText(bytes, { wholeBytes: true, comma: true });

const PLATFORMS = { windows: 'Windows', linux: 'Linux', macos: 'macOS' };
const FILE_TYPES = { installer: 'Kurulum', archive: 'Arşiv' };

// The Turkish tag of an app file: its platform, else its type, else "Dosya".
export const appFileTag = (file) => PLATFORMS[file.platform] || FILE_TYPES[file.fileType] || 'Dosya';

// Every entry of a ZIP: full path, uncompressed size (0 when unknown) and
// whether it is a folder; folders first, each group by name.
export async function zipEntries(bytes) {
  const zip = await JSZip.loadAsync(bytes);
  const entries = [];
  zip.forEach((path, entry) => {
    const size = entry._data && entry._data.uncompressedSize;
    entries.push({ name: path, size: Number(size) || 0, dir: entry.dir });
  });
  return entries.sort((a, b) => (a.dir === b.dir ? compareTr(a.name, b.name) : a.dir ? -1 : 1));
}

// The comment with the most likes when above 0, the first of equals.
export function topComment(comments) {
  let top = null;
  for (const c of comments || []) if ((c.likeCount || 0) > (top ? top.likeCount || 0 : 0)) top = c;
  return top;
}

// The mean of the set ratings to one decimal, halves up; 0 without any.
export function averageRating(comments) {
  const rated = (comments || []).map((c) => Number(c.rating)).filter((r) => r >= 1);
  if (!rated.length) return 0;
  const sum = rated.reduce((a, b) => a + b, 0);
  return Math.round((sum * 10) / rated.length) / 10;
}
