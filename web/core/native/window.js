import { invoke } from './bridge.js';

// Operations on the program's one window, "main".
const call = (op, args = {}) => invoke(`plugin:window|${op}`, { label: 'main', ...args });
const op = (name) => () => call(name);

export const isVisible = op('is_visible');
export const isFocused = op('is_focused');
export const isMinimized = op('is_minimized');
export const isMaximized = op('is_maximized');
export const isFullscreen = op('is_fullscreen');
export const isDecorated = op('is_decorated');
export const isResizable = op('is_resizable');
export const isMaximizable = op('is_maximizable');
export const isMinimizable = op('is_minimizable');
export const isClosable = op('is_closable');
export const isEnabled = op('is_enabled');
export const isAlwaysOnTop = op('is_always_on_top');
// The title, "dark", the scale factor, ["main"].
export const title = op('title');
export const theme = op('theme');
export const scaleFactor = op('scale_factor');
export const allWindows = op('get_all_windows');
// {width, height} and {x, y} in physical pixels.
export const innerSize = op('inner_size');
export const outerSize = op('outer_size');
export const innerPosition = op('inner_position');
export const outerPosition = op('outer_position');
export const showWindow = op('show');
export const hideWindow = op('hide');
export const focusWindow = op('set_focus');
export const unminimize = op('unminimize');
export const toggleMaximize = op('internal_toggle_maximize');
export const setFullscreen = (value) => call('set_fullscreen', { value });
