import { invoke } from '../../core/native/bridge.js';

// The device agent's identity on this computer: {deviceId, deviceKey} or null.
export const agentIdentity = () => invoke('agent_identity');

// Saves this device's assistant access with the device's own sync credentials.
export const agentDevicePut = (deviceId, body) => invoke('agent_device_put', { deviceId, body });

// This device's own recorded access and which listed connections ({id, kind,
// record}) point elsewhere than it approved: {grant, changed}.
export const agentDeviceGet = (connections) => invoke('agent_device_get', { connections });
