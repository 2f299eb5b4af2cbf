import { invoke } from './bridge.js';

// Opens an http(s) link in the user's browser.
export const openUrl = (url) => invoke('plugin:opener|open_url', { url });

// Opens a local file or folder (under the home or downloads folder) with the
// desktop's default application.
export const openPath = (path) => invoke('plugin:opener|open_path', { path });
