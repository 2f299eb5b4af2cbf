import { invoke } from './bridge.js';

// Native file choosers; filters are [{name, extensions: ["png", …]}].
// openDialog resolves null (cancelled), a path, or a list when `multiple`.
export const openDialog = ({ title, defaultPath, directory = false, multiple = false, filters = [] } = {}) =>
  invoke('plugin:dialog|open', { title, defaultPath, directory, multiple, filters });
export const saveDialog = ({ title, defaultPath, filters = [] } = {}) =>
  invoke('plugin:dialog|save', { title, defaultPath, filters });
// kind: "info", "warning" or "error"; buttons: "ok" (resolves null),
// "ok-cancel" or "yes-no" (resolve true for OK / Yes, false otherwise).
export const messageDialog = (message, { title, kind = 'info', buttons = 'ok' } = {}) =>
  invoke('plugin:dialog|message', { message, title, kind, buttons });
