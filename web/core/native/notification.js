import { invoke } from './bridge.js';

export const isPermissionGranted = () => invoke('plugin:notification|is_permission_granted');
// Resolve "granted", "denied" or "default" (checkPermissions: {display: …}).
export const requestPermission = () => invoke('plugin:notification|request_permission');
export const permissionState = () => invoke('plugin:notification|permission_state');
export const checkPermissions = () => invoke('plugin:notification|check_permissions');
export const sendNotification = ({ title, body }) =>
  invoke('plugin:notification|notify', { title, body });
