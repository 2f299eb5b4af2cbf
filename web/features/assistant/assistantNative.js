import { invoke } from '../../core/native/bridge.js';

// The device agent's identity on this computer: {deviceId, deviceKey} or null.
export const agentIdentity = () => invoke('agent_identity');

// Saves this device's assistant access with the device's own sync credentials.
export const agentDevicePut = (deviceId, body) => invoke('agent_device_put', { deviceId, body });
