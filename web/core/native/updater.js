import { invoke, listen } from './bridge.js';

// Asks the update endpoint for a newer signed package. Resolves null, or
// {rid, version, currentVersion, date, body}.
export const check = ({ timeout }) => invoke('plugin:updater|check', { timeout });

// Downloads, verifies and installs the package of check(); onEvent receives
// {event: "Started", data: {contentLength}} | {event: "Progress", data:
// {chunkLength}} | {event: "Finished"} in order.
export async function downloadAndInstall(update, onEvent) {
  const unlisten = await listen('updater://progress', (p) => {
    if (p && p.rid === update.rid) onEvent({ event: p.event, data: p.data || {} });
  });
  try {
    await invoke('plugin:updater|download_and_install', { rid: update.rid });
  } finally {
    unlisten();
  }
}
