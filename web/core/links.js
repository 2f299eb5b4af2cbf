import { apiOrigin } from './config.js';
import { isNativeShell } from './platform.js';
import { openUrl } from './native/opener.js';

// The page's router, registered by the shell once it exists.
let linkRouter = null;
export function registerLinkRouter(router) {
  linkRouter = router;
}

// The page route for a link of the "mirola" scheme or of the API host, or null.
export function routeForLink(link) {
  let url;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  const path = url.protocol === 'mirola:' ? `${url.host}${url.pathname}` : url.pathname;
  const [kind, ...more] = path.split('/').filter(Boolean);
  const rest = more.join('/');
  switch (kind) {
    case 'share':
      return rest ? `/share/${rest}` : null;
    case 'd':
      return rest ? `/d/${rest}` : null;
    case 'watch':
      return rest ? `/media/watch-party/${rest}` : null;
    case 'profile':
      return rest ? `/profile/${rest}` : '/profile';
    case 'app':
      return `/${rest}`;
    default:
      return null;
  }
}

function pageRoute(link) {
  try {
    if (new URL(link).origin !== apiOrigin) return null;
    return routeForLink(link);
  } catch {
    return null;
  }
}

// Opens a link that a screen shows: a known API-host link inside the page,
// anything else in the browser.
export async function openLink(link) {
  if (isNativeShell) {
    const route = pageRoute(link);
    if (route && linkRouter) {
      await linkRouter.push(route);
      return;
    }
    await openUrl(String(link));
    return;
  }
  window.open(link, '_blank', 'noopener,noreferrer');
}
