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

const WEB_SCHEMES = ['http:', 'https:', 'mailto:'];

function schemeOf(link) {
  try {
    return new URL(link).protocol;
  } catch {
    return '';
  }
}

// The page route of a link that stays inside the page: an in-app path, a
// link of the "mirola" scheme, and inside the program a link of the API host.
function pageRoute(link) {
  if (link.startsWith('/') && !link.startsWith('//')) return link;
  const scheme = schemeOf(link);
  if (scheme === 'mirola:') return routeForLink(link);
  if (!isNativeShell || !WEB_SCHEMES.includes(scheme)) return null;
  return new URL(link).origin === apiOrigin ? routeForLink(link) : null;
}

// Opens a link that a screen shows: a page route inside the page; anything
// else inside the program through the desktop's opener, on the web in a new
// tab, but there only http(s) and mailto links. Resolves whether it opened.
export async function openLink(link) {
  const text = String(link);
  const route = pageRoute(text);
  if (route && linkRouter) {
    await linkRouter.push(route);
    return true;
  }
  if (isNativeShell) {
    await openUrl(text);
    return true;
  }
  if (!WEB_SCHEMES.includes(schemeOf(text))) return false;
  window.open(text, '_blank', 'noopener,noreferrer');
  return true;
}
