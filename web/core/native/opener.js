import { invoke } from './bridge.js';

// Opens an http(s) link in the user's browser.
export const openUrl = (url) => invoke('plugin:opener|open_url', { url });
// Opens a file or folder inside the home or downloads folder in the desktop's program for it.
export const openPath = (path) => invoke('plugin:opener|open_path', { path });
