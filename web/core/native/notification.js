import { invoke } from './bridge.js';

export const isPermissionGranted = () => invoke('plugin:notification|is_permission_granted');
// Resolves "granted", "denied" or "default".
export const requestPermission = () => invoke('plugin:notification|request_permission');
export const sendNotification = ({ title, body }) =>
  invoke('plugin:notification|notify', { title, body });
