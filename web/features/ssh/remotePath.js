import { compareTrBase, sizeText } from '../../core/format.js';

// Remote paths of the SFTP panel, always with "/" as separator.

export const child = (folder, name) => (folder === '/' ? `/${name}` : `${folder}/${name}`);

export function parent(folder) {
  if (!folder || folder === '/') return '/';
  const path = folder.endsWith('/') ? folder.slice(0, -1) : folder;
  const cut = path.lastIndexOf('/');
  return cut <= 0 ? '/' : path.slice(0, cut);
}

// The name of a local path after its last slash or backslash, or the whole
// text when nothing follows that separator.
export function baseName(path) {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return name || path;
}

// [{label, path}]: the root, then one crumb per segment of the folder.
export function crumbs(folder) {
  const out = [{ label: '/', path: '/' }];
  let path = '';
  for (const segment of folder.split('/').filter(Boolean)) {
    path += `/${segment}`;
    out.push({ label: segment, path });
  }
  return out;
}

// The listing as shown: without "." and "..", folders first, each group in
// Turkish order ignoring case and accents.
export function shownEntries(entries) {
  return entries
    .filter((e) => e.name !== '.' && e.name !== '..')
    .sort((a, b) => Number(b.is_dir) - Number(a.is_dir) || compareTrBase(a.name, b.name));
}

// Whether a remote name may become a local file name in the download folder:
// one path component, never "." or "..".
export const isSafeLocalName = (name) => Boolean(name) && name !== '.' && name !== '..' && !/[/\\\0]/.test(name);

// The size column: nothing for an empty file, else "500 B", "1 KB", "1.5 KB".
export const entrySize = (bytes) => sizeText(bytes, { trimZeros: true, zero: '' });
