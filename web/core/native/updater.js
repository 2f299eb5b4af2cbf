import { invoke, listen } from './bridge.js';

// Asks the update endpoint for a newer signed package. Resolves null, or
// {rid, version, currentVersion, date, body}.
export const check = ({ timeout }) => invoke('plugin:updater|check', { timeout });

// Downloads, verifies and installs the package of check(); onEvent receives
// {event: "Started", data: {contentLength}} | {event: "Progress", data:
// {chunkLength}} | {event: "Finished"} in order.
export const downloadAndInstall = (update, onEvent) => withProgress('download_and_install', update, onEvent);

// The same in two steps: download() fetches and verifies (with the same
// events), install() installs what download() fetched.
export const download = (update, onEvent) => withProgress('download', update, onEvent);
export const install = (update) => invoke('plugin:updater|install', { rid: update.rid });

async function withProgress(op, update, onEvent) {
  const unlisten = await listen('updater://progress', (p) => {
    if (p && p.rid === update.rid) onEvent({ event: p.event, data: p.data || {} });
  });
  try {
    await invoke(`plugin:updater|${op}`, { rid: update.rid });
  } finally {
    unlisten();
  }
}
