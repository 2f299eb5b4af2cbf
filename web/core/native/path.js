import { invoke } from './bridge.js';

// Base folders ("home", "download", "document", "desktop", "video",
// "appData", "appCache") and path arithmetic of the host.
export const resolveDirectory = (directory) => invoke('plugin:path|resolve_directory', { directory });
export const join = (...paths) => invoke('plugin:path|join', { paths });
export const dirname = (path) => invoke('plugin:path|dirname', { path });
export const basename = (path) => invoke('plugin:path|basename', { path });
export const extname = (path) => invoke('plugin:path|extname', { path });
