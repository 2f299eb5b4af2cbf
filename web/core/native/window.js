import { invoke } from './bridge.js';

// Operations on the program's one window, "main".
const call = (op, args = {}) => invoke(`plugin:window|${op}`, { label: 'main', ...args });

export const isVisible = () => call('is_visible');
export const isFocused = () => call('is_focused');
export const isMinimized = () => call('is_minimized');
export const setFullscreen = (value) => call('set_fullscreen', { value });
export const hideWindow = () => call('hide');
