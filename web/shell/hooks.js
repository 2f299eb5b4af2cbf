import { shallowReactive } from 'vue';

// Places in the shell that feature areas fill in when they land. Each area
// registers its piece here (for example the downloads area registers
// `hydrateDownloads` and `downloadsPanel`); the shell runs or shows only the
// pieces that are registered.
//
// Functions: installHub (sign-in watcher of the live hub), hydrateDownloads,
// assistantReplyWatcher, avatarUrl(fileId) → address.
// Components: downloadsPanel, friendsPanel, assistantPanel.
// Reactive badges: downloadsBadge() → number, friendsBadge() → number,
// friendsPanelOpen(flag).
export const shellHooks = shallowReactive({});

export function registerShellHook(name, value) {
  shellHooks[name] = value;
}

export function runHook(name, ...args) {
  const fn = shellHooks[name];
  return typeof fn === 'function' ? fn(...args) : undefined;
}
