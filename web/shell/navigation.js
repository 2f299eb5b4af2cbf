import { platform } from '../core/platform.js';

// The navigation tree: sections with their screens; `platforms` lists where
// a screen is offered (absent: everywhere).
const DA = ['desktop', 'android'];
export const NAVIGATION = [
  { id: 'home', label: 'Ana Sayfa', icon: 'pi pi-home', children: [{ path: '/home', label: 'Genel', icon: 'pi pi-home' }] },
  {
    id: 'sharing',
    label: 'Paylaşım',
    icon: 'pi pi-share-alt',
    children: [{ path: '/sharing/files', label: 'Dosya Paylaşım', icon: 'pi pi-upload' }],
  },
  {
    id: 'storage',
    label: 'Depolama',
    icon: 'pi pi-folder',
    children: [
      { path: '/storage/files', label: 'Dosya Yöneticisi', icon: 'pi pi-folder-open' },
      { path: '/storage/shared', label: 'Benimle Paylaşılanlar', icon: 'pi pi-users' },
      { path: '/storage/notes', label: 'Notlarım', icon: 'pi pi-pencil' },
      { path: '/storage/sync', label: 'Senkronizasyon', icon: 'pi pi-sync', platforms: DA },
      { path: '/storage/clipboard', label: 'Pano', icon: 'pi pi-clipboard', platforms: ['desktop'] },
    ],
  },
  {
    id: 'server',
    label: 'Sunucu',
    icon: 'pi pi-server',
    children: [
      { path: '/server/ssh', label: 'SSH', icon: 'pi pi-code', platforms: DA },
      { path: '/server/database', label: 'Database', icon: 'pi pi-database', platforms: DA },
      { path: '/server/redis', label: 'Redis', icon: 'pi pi-bolt', platforms: DA },
      { path: '/server/mail', label: 'Mail', icon: 'pi pi-envelope' },
    ],
  },
  {
    id: 'media',
    label: 'Medya',
    icon: 'pi pi-video',
    children: [{ path: '/media/watch-party', label: 'Party ile İzle', icon: 'pi pi-play' }],
  },
  {
    id: 'tools',
    label: 'Araçlar',
    icon: 'pi pi-wrench',
    children: [
      { path: '/tools/network', label: 'Network', icon: 'pi pi-wifi', platforms: DA },
      { path: '/tools/archive', label: 'Archive', icon: 'pi pi-box', platforms: DA },
    ],
  },
  {
    id: 'community',
    label: 'Community',
    icon: 'pi pi-users',
    children: [
      { path: '/community/feed', label: 'Akış', icon: 'pi pi-comments' },
      { path: '/community/apps', label: 'Uygulamalar', icon: 'pi pi-th-large' },
      { path: '/community/voice', label: 'Sesli Sohbet', icon: 'pi pi-microphone', platforms: ['desktop'] },
    ],
  },
  {
    id: 'gamemanager',
    label: 'Game Manager',
    icon: 'pi pi-box',
    children: [{ path: '/gamemanager', label: 'Projeler', icon: 'pi pi-box' }],
  },
];

const SCREENS = NAVIGATION.flatMap((section) => section.children.map((screen) => ({ section, screen })));
const matches = (screenPath, path) => path === screenPath || path.startsWith(`${screenPath}/`);

function longestMatch(path) {
  let best = null;
  for (const s of SCREENS) {
    if (matches(s.screen.path, path) && (!best || s.screen.path.length > best.screen.path.length)) best = s;
  }
  return best;
}

export function isPathDisabled(path, disabled) {
  if (path === 'home' || path === '/home') return false;
  if (disabled.has(path)) return true;
  const m = longestMatch(path);
  return Boolean(m && (disabled.has(m.screen.path) || disabled.has(m.section.id)));
}

export function isParentDisabled(section, disabled) {
  if (section.id === 'home') return false;
  return disabled.has(section.id) || section.children.every((c) => disabled.has(c.path));
}

const offeredHere = (screen) => !screen.platforms || screen.platforms.includes(platform.value);

export function isPlatformHidden(path) {
  const m = SCREENS.find((s) => matches(s.screen.path, path));
  return Boolean(m && !offeredHere(m.screen));
}

export function filterNavigation(disabled) {
  return NAVIGATION.filter((section) => !isParentDisabled(section, disabled))
    .map((section) => ({
      ...section,
      children: section.children.filter((c) => !isPathDisabled(c.path, disabled) && offeredHere(c)),
    }))
    .filter((section) => section.children.length > 0);
}

export function labelForPath(path) {
  const m = longestMatch(path);
  return m ? `${m.section.label} — ${m.screen.label}` : path;
}

// The module configuration of a reply, or null.
export function parseModulesConfig(value) {
  let list;
  let message;
  let updatedAt = null;
  if (Array.isArray(value)) list = value;
  else if (value && typeof value === 'object' && 'disabled' in value) {
    list = value.disabled;
    if (typeof value.message === 'string' && value.message.trim()) message = value.message.trim();
    if (typeof value.updatedAt === 'string') updatedAt = value.updatedAt;
  }
  if (!Array.isArray(list)) return null;
  const disabled = [];
  for (const item of list) {
    if (typeof item !== 'string') continue;
    const t = item.trim();
    if (t && t !== 'home' && t !== '/home' && !disabled.includes(t)) disabled.push(t);
  }
  return { disabled, message, updatedAt };
}
