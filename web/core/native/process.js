import { invoke } from './bridge.js';

// Starts the program again; the current process ends.
export const relaunch = () => invoke('plugin:process|restart');
// Ends the program with that exit code.
export const exit = (code = 0) => invoke('plugin:process|exit', { code });
