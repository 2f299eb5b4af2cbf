// The fake bridge for a real browser: the browser suite's desktop mode
// bundles this file into one script that runs before the page's own, so the
// page starts as it would inside the desktop program. Like the host, it
// serves the top frame only. Tests script it through window.__FAKE__.
import { installFakeNative } from '../core/native/fake.js';

const KEPT = 'omnidesk-fake-stores';

// start({ apiOrigin, commands }): installs the fake with the platform's
// origin and the given answers (app_platform answers linux-x86_64 unless
// they say otherwise). The store files outlive a reload or navigation of
// the tab, as the host's files on disk do.
export function start({ apiOrigin, commands = {} }) {
  if (window !== window.top) return;
  const fake = installFakeNative({ config: { apiOrigin }, commands: { app_platform: 'linux-x86_64', ...commands } });
  if (!window.__FAKE__) window.__FAKE__ = fake;
  for (const [file, entries] of JSON.parse(sessionStorage.getItem(KEPT) || '[]')) fake.stores.set(file, new Map(entries));
  window.addEventListener('pagehide', () => {
    sessionStorage.setItem(KEPT, JSON.stringify([...fake.stores].map(([file, values]) => [file, [...values]])));
  });
}
