import { invoke } from './bridge.js';

// The program's version text, e.g. "0.1.2".
export const getVersion = () => invoke('plugin:app|version');
// "Mirola Omnidesk", "com.mirola.omnidesk" and the web engine's version ("webkitgtk-2.50.6").
export const getName = () => invoke('plugin:app|name');
export const getIdentifier = () => invoke('plugin:app|identifier');
export const getFrameworkVersion = () => invoke('plugin:app|framework_version');
