import { invoke } from './bridge.js';

// The program's version text, e.g. "0.1.2".
export const getVersion = () => invoke('plugin:app|version');
