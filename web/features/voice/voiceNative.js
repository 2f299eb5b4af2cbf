import { invoke, listen } from '../../core/native/bridge.js';

// The native voice client: its commands and its five events.

export const voiceNative = {
  connect: ({ host, port, apiKey, apiSecret, userId, displayName }) =>
    invoke('voice_connect', { host, port, apiKey, apiSecret, userId, displayName }),
  join: (roomId, password, maxUsers) => invoke('voice_join', { roomId, password, maxUsers }),
  leave: () => invoke('voice_leave'),
  disconnect: () => invoke('voice_disconnect'),
  setMuted: (muted) => invoke('voice_set_muted', { muted }),
  setDeafened: (deafened) => invoke('voice_set_deafened', { deafened }),
  setVolume: (userId, volume) => invoke('voice_set_volume', { userId, volume }),
  devices: () => invoke('voice_devices'),
  setDevices: (input, output) => invoke('voice_set_devices', { input, output }),
};

// Listens to every voice event: handlers maps the part after "voice:"
// (state, speaking, level, rtt, error) to a function of the payload.
// Resolves when all listeners are in place.
export const listenVoiceEvents = (handlers) =>
  Promise.all(Object.entries(handlers).map(([name, handler]) => listen(`voice:${name}`, handler)));
export { errorText } from '../../core/native/bridge.js';
