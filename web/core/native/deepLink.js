import { invoke, listen } from './bridge.js';

// The links the program was started with (a list, possibly empty, or null).
export const getCurrent = () => invoke('plugin:deep-link|get_current');

// handler(list of links) for every later hand-over; resolves with unlisten.
export const onOpenUrl = (handler) => listen('deep-link://new-url', handler);
