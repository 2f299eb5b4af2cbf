import { invoke } from './bridge.js';

// Base folders ("home", "download", "document", "desktop", "video",
// "appData", "appCache"), optionally with a path joined to them, and the
// host's path arithmetic (lexical: nothing is looked up on disk).
export const resolveDirectory = (directory, path) => invoke('plugin:path|resolve_directory', { directory, path });
export const join = (...paths) => invoke('plugin:path|join', { paths });
export const resolve = (...paths) => invoke('plugin:path|resolve', { paths });
export const normalize = (path) => invoke('plugin:path|normalize', { path });
export const dirname = (path) => invoke('plugin:path|dirname', { path });
// basename("/a/b.txt", ".txt") is "b".
export const basename = (path, ext) => invoke('plugin:path|basename', { path, ext });
// The extension without its dot ("gz" for "a.tar.gz"), or "".
export const extname = (path) => invoke('plugin:path|extname', { path });
export const isAbsolute = (path) => invoke('plugin:path|is_absolute', { path });
