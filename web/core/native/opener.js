import { invoke } from './bridge.js';

// Opens an http(s) link in the user's browser.
export const openUrl = (url) => invoke('plugin:opener|open_url', { url });
