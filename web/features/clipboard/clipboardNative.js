import { invoke } from '../../core/native/bridge.js';

// The native clipboard commands of the pool.

export { errorText } from '../../core/native/bridge.js';

export const clipNative = {
  settings: () => invoke('clip_settings'),
  setSettings: (s) =>
    invoke('clip_set_settings', {
      autoSend: s.autoSend,
      autoReceiveFrom: s.autoReceiveFrom.map(Number),
      maxMb: s.maxMb,
      sendText: s.sendText,
      sendImage: s.sendImage,
      sendFile: s.sendFile,
    }),
  start: () => invoke('clip_start'),
  sendNow: () => invoke('clip_send_now'),
  copy: (item) => invoke('clip_copy', { item }),
  received: (item) => invoke('clip_received', { item }),
};
