import { invoke } from './bridge.js';

// Files within the granted folders. Byte bodies travel raw; the path or
// handle goes in a header, the path URI-encoded (headers carry Latin-1 only).
const pathHeader = (path) => ({ 'x-fs-path': encodeURIComponent(path) });

export const writeFile = (path, bytes) => invoke('plugin:fs|write_file', bytes, { headers: pathHeader(path) });
export const readFile = (path) => invoke('plugin:fs|read_file', { path });
export const stat = (path) => invoke('plugin:fs|stat', { path });
export const exists = (path) => invoke('plugin:fs|exists', { path });
export const mkdir = (path, { recursive = false } = {}) => invoke('plugin:fs|mkdir', { path, recursive });
export const remove = (path, { recursive = false } = {}) => invoke('plugin:fs|remove', { path, recursive });
// Moves a file; an existing target is never replaced ("Dosya zaten var (os error 17)").
export const rename = (from, to) => invoke('plugin:fs|rename', { from, to });

// A file opened for writing in pieces: open → write… → close. `createNew`
// claims a free name: it fails ("Dosya zaten var (os error 17)") on any existing
// path, a symbolic link included.
export async function openForWrite(path, { append = false, createNew = false } = {}) {
  const rid = await invoke('plugin:fs|open', { path, write: true, create: true, truncate: !append, append, createNew });
  return {
    rid,
    write: (bytes) => invoke('plugin:fs|write', bytes, { headers: { 'x-fs-rid': String(rid) } }),
    close: () => invoke('plugin:resources|close', { rid }),
  };
}
