// The fake bridge's file system, path and opener services: files and folders
// in memory below fixed base folders, the host's path arithmetic, and a record
// of what was opened. Paths outside the home folder are refused as the host's
// scopes refuse them (every base folder lies inside home).

const HOME = '/home/omni';
export const BASE_DIRS = Object.freeze({
  home: HOME,
  download: `${HOME}/Downloads`,
  document: `${HOME}/Documents`,
  desktop: `${HOME}/Desktop`,
  video: `${HOME}/Videos`,
  appData: `${HOME}/.local/share/com.mirola.omnidesk`,
  appCache: `${HOME}/.cache/com.mirola.omnidesk`,
});

const ENOENT = 'Dosya ya da klasör yok (os error 2)';
const EEXIST = 'Dosya zaten var (os error 17)';
const EISDIR = 'Bir klasör (os error 21)';
const ENOTDIR = 'Bir klasör değil (os error 20)';
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// `a/./b/../c` → `a/c`, as the host's lexical normalisation does.
export function normalize(p) {
  if (!p) return '';
  const abs = p.startsWith('/');
  const out = [];
  const parts = p.split('/');
  for (const part of parts) {
    if (part === '' || part === '.') continue;
    if (part !== '..') out.push(part);
    else if (out.length && out.at(-1) !== '..') out.pop();
    else if (!abs) out.push('..');
  }
  const last = parts.at(-1);
  const dirLike = (last === '' || last === '.' || last === '..') && out.length && out.at(-1) !== '..';
  const body = out.join('/') + (dirLike ? '/' : '');
  return abs ? `/${body}` : body || '.';
}

const join = (paths) => normalize(paths.reduce((acc, p) => (p.startsWith('/') || !acc ? p : `${acc}/${p}`), ''));
const parentOf = (p) => (p === '/' ? '/' : p.slice(0, p.lastIndexOf('/')) || (p.startsWith('/') ? '/' : ''));
const nameOf = (p) => p.slice(p.lastIndexOf('/') + 1);
const bytesOf = (v) => {
  if (typeof v === 'string') return encoder.encode(v);
  return new Uint8Array(ArrayBuffer.isView(v) ? v.buffer.slice(v.byteOffset, v.byteOffset + v.byteLength) : v.slice(0));
};
const header = (options, name) => {
  const headers = (options && options.headers) || {};
  const key = Object.keys(headers).find((k) => k.toLowerCase() === name);
  return key === undefined ? undefined : String(headers[key]);
};

export function fakeFiles() {
  const entries = new Map(); // absolute path → {dir: true, mtime} | {data: Uint8Array, mtime}
  const handles = new Map(); // rid → path
  const opened = [];
  let nextRid = 1;

  const mkdirAll = (p) => {
    for (let at = p; !entries.has(at); at = parentOf(at)) entries.set(at, { dir: true, mtime: Date.now() });
  };
  Object.values(BASE_DIRS).forEach(mkdirAll);

  const scoped = (raw) => {
    const p = typeof raw === 'string' && raw.startsWith('/') ? normalize(raw).replace(/(.)\/$/, '$1') : null;
    if (!p || !(p === HOME || p.startsWith(`${HOME}/`))) throw `Bu konuma erişim izni yok: ${raw}`;
    return p;
  };
  const pathArg = (args, options) => {
    const h = header(options, 'x-fs-path');
    return scoped(h === undefined ? args.path : decodeURIComponent(h));
  };
  const parentDir = (p) => {
    const parent = entries.get(parentOf(p));
    if (!parent) throw ENOENT;
    if (!parent.dir) throw ENOTDIR;
  };
  const writeWhole = (p, bytes) => {
    parentDir(p);
    if (entries.get(p)?.dir) throw EISDIR;
    entries.set(p, { data: bytes, mtime: Date.now() });
  };
  const file = (p) => {
    const e = entries.get(p);
    if (!e) throw ENOENT;
    if (e.dir) throw EISDIR;
    return e;
  };
  const handle = (rid) => {
    if (!handles.has(rid)) throw 'unknown file handle';
    return handles.get(rid);
  };
  const below = (p) => [...entries.keys()].filter((k) => k.startsWith(`${p}/`));

  const ops = {
    'plugin:fs|write_file': (bytes, options) => (writeWhole(pathArg({}, options), bytesOf(bytes)), null),
    'plugin:fs|read_file': (args) => file(pathArg(args)).data.slice().buffer,
    'plugin:fs|exists': (args) => entries.has(pathArg(args)),
    'plugin:fs|stat': (args) => {
      const e = entries.get(pathArg(args));
      if (!e) throw ENOENT;
      return { isFile: !e.dir, isDirectory: Boolean(e.dir), size: e.dir ? 4096 : e.data.length, mtime: e.mtime, mode: e.dir ? 0o755 : 0o644 };
    },
    'plugin:fs|mkdir': (args) => {
      const p = pathArg(args);
      if (entries.has(p) && !entries.get(p).dir) throw EEXIST;
      if (!args.recursive) parentDir(p);
      mkdirAll(p);
      return null;
    },
    'plugin:fs|remove': (args) => {
      const p = pathArg(args);
      if (!entries.has(p)) {
        if (args.recursive) return null;
        throw ENOENT;
      }
      const inside = below(p);
      if (inside.length && !args.recursive) throw 'Klasör boş değil';
      [p, ...inside].forEach((k) => entries.delete(k));
      return null;
    },
    'plugin:fs|rename': ({ from, to }) => {
      const [source, target] = [scoped(from), scoped(to)];
      const e = file(source);
      if (entries.has(target)) throw EEXIST;
      parentDir(target);
      entries.set(target, e);
      entries.delete(source);
      return null;
    },
    'plugin:fs|open': (args) => {
      const p = pathArg(args);
      const old = entries.get(p);
      if (args.createNew && old) throw EEXIST;
      writeWhole(p, old && (args.append || args.truncate === false) ? old.data : new Uint8Array(0));
      handles.set(nextRid, p);
      return nextRid++;
    },
    'plugin:fs|write': (bytes, options) => {
      const p = handle(Number(header(options, 'x-fs-rid')));
      const e = file(p);
      const add = bytesOf(bytes);
      const data = new Uint8Array(e.data.length + add.length);
      data.set(e.data);
      data.set(add, e.data.length);
      entries.set(p, { data, mtime: Date.now() });
      return add.length;
    },
    'plugin:resources|close': ({ rid }) => (handle(rid), handles.delete(rid), null),

    'plugin:path|resolve_directory': ({ directory, path }) => {
      if (!Object.hasOwn(BASE_DIRS, directory)) throw `unknown base directory: ${directory}`;
      return path == null ? BASE_DIRS[directory] : join([BASE_DIRS[directory], path]);
    },
    'plugin:path|join': ({ paths }) => join(paths),
    'plugin:path|resolve': ({ paths }) => join([HOME, ...paths]),
    'plugin:path|normalize': ({ path }) => normalize(path),
    'plugin:path|dirname': ({ path }) => parentOf(path),
    'plugin:path|basename': ({ path, ext }) => {
      const base = nameOf(path);
      return ext && base.endsWith(ext) ? base.slice(0, -ext.length) : base;
    },
    'plugin:path|extname': ({ path }) => {
      const base = nameOf(path);
      const dot = base.lastIndexOf('.');
      return dot <= 0 || base === '..' ? '' : base.slice(dot + 1);
    },
    'plugin:path|is_absolute': ({ path }) => path.startsWith('/'),

    'plugin:opener|open_url': ({ url }) => {
      if (!/^https?:/i.test(url)) throw `forbidden url: ${url}`;
      opened.push(url);
      return null;
    },
    'plugin:opener|open_path': ({ path }) => (opened.push(scoped(path)), null),
  };

  // The test's view: fs.write('/home/omni/Downloads/a.txt', 'text' | bytes),
  // fs.text(path), fs.bytes(path), fs.exists(path), fs.list(folder), fs.mkdir(path).
  const fs = {
    dirs: BASE_DIRS,
    entries,
    write(p, content) {
      const at = scoped(p);
      mkdirAll(parentOf(at));
      writeWhole(at, bytesOf(content));
    },
    mkdir: (p) => mkdirAll(scoped(p)),
    bytes: (p) => file(scoped(p)).data.slice(),
    text: (p) => decoder.decode(file(scoped(p)).data),
    exists: (p) => entries.has(normalize(p)),
    list: (p) => below(scoped(p)).filter((k) => parentOf(k) === scoped(p)).map(nameOf).sort(),
    openHandles: () => handles.size,
  };
  return { ops, fs, opened };
}
