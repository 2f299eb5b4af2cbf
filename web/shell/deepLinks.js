import { apiOrigin } from '../core/config.js';
import { isNativeShell } from '../core/platform.js';
import { openLink, routeForLink } from '../core/links.js';
import { getCurrent, onOpenUrl } from '../core/native/deepLink.js';

// Turns links of the "mirola" scheme (at start and from later hand-overs)
// into page routes; "s" links open the platform's page in the browser.
export async function handleLinks(router, links) {
  for (const link of links || []) {
    let url;
    try {
      url = new URL(link);
    } catch {
      continue;
    }
    const route = routeForLink(link);
    if (route) {
      await router.push(route);
      return;
    }
    const own = url.protocol === 'mirola:';
    if ((own && url.host === 's') || url.pathname.startsWith('/s/')) {
      const rest = (own ? url.pathname : url.pathname.slice(2)).replace(/^\//, '');
      await openLink(`${apiOrigin}/s/${rest}`);
      return;
    }
  }
}

export async function installDeepLinks(router) {
  if (!isNativeShell) return;
  try {
    await handleLinks(router, await getCurrent());
  } catch {
    // no links at start
  }
  await onOpenUrl((links) => handleLinks(router, links));
}
