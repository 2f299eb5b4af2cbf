// Scripted answers of the native voice client, shared by the unit tests and
// the browser cases: one device list with the names of the real-window test's
// ALSA devices.
export const VOICE_COMMANDS = {
  voice_connect: 'tok-1',
  voice_join: null,
  voice_leave: null,
  voice_disconnect: null,
  voice_set_muted: null,
  voice_set_deafened: null,
  voice_set_volume: null,
  voice_set_devices: null,
  voice_devices: { inputs: ['tone', 'default'], outputs: ['nullout'], default_input: 'default', default_output: null },
};
