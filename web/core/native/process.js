import { invoke } from './bridge.js';

// Starts the program again; the current process ends.
export const relaunch = () => invoke('plugin:process|restart');
