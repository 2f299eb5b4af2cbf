import { createRouter, createWebHistory } from 'vue-router';
import { NAVIGATION, isPlatformHidden } from './navigation.js';
import { useModulesStore } from './modules.js';
import { rememberReturn } from '../auth/returnTo.js';
import { registerLinkRouter } from '../core/links.js';
import LoginView from '../auth/LoginView.vue';
import RegisterView from '../auth/RegisterView.vue';
import VerifyView from '../auth/VerifyView.vue';
import LockedView from '../auth/LockedView.vue';
import ForgotView from '../auth/ForgotView.vue';
import ModuleDisabledPage from './ModuleDisabledPage.vue';
import PlaceholderPage from './PlaceholderPage.vue';

const SharedLinkView = () => import('../features/sharing/SharedLinkView.vue');

// Screens of the navigation tree that exist, each loaded when first shown so
// that the start-up bundle holds only the shell, the sign-in and the core;
// the others show PlaceholderPage until their area lands.
const SCREENS = {
  '/home': () => import('./HomeView.vue'),
  '/sharing/files': () => import('../features/sharing/FileShareView.vue'),
  '/storage/files': () => import('../features/storage/StorageView.vue'),
  '/storage/shared': () => import('../features/storage/SharedWithMeView.vue'),
  '/storage/notes': () => import('../features/notes/NotesView.vue'),
  '/storage/sync': () => import('../features/sync/SyncView.vue'),
  '/storage/clipboard': () => import('../features/sync/SyncView.vue'),
  '/server/ssh': () => import('../features/ssh/SshView.vue'),
  '/server/database': () => import('../features/database/DatabaseView.vue'),
  '/server/redis': () => import('../features/redis/RedisView.vue'),
  '/media/watch-party': () => import('../features/watchparty/WatchPartyLobby.vue'),
  '/media/watch-party/:code': () => import('../features/watchparty/WatchPartyRoom.vue'),
  '/tools/network': () => import('../features/tools/NetworkView.vue'),
  '/tools/archive': () => import('../features/tools/ArchiveView.vue'),
  '/community/feed': () => import('../features/community/CommunityScriptsView.vue'),
  '/community/apps': () => import('../features/community/CommunityAppsView.vue'),
  '/community/voice': () => import('../features/voice/VoiceView.vue'),
  '/server/mail': () => import('../features/mail/MailView.vue'),
  '/gamemanager': () => import('../features/gamemanager/GameManagerView.vue'),
  '/profile': () => import('../features/profile/ProfileView.vue'),
  '/profile/:username': () => import('../features/profile/PublicProfileView.vue'),
  '/assistant': () => import('../features/assistant/AssistantView.vue'),
};

const auth = (path, name, component) => ({ path, name, component, meta: { layout: 'auth' } });
const screen = (path, name, title) => ({ path, name, component: SCREENS[path] || PlaceholderPage, meta: { title } });
const publicPage = (path, name) => ({ path, name, component: SharedLinkView, meta: { title: 'Paylaşılan dosya' } });

export const routes = [
  { path: '/', redirect: '/home' },
  auth('/login', 'login', LoginView),
  auth('/register', 'register', RegisterView),
  auth('/verify', 'verify', VerifyView),
  auth('/locked', 'locked', LockedView),
  auth('/forgot', 'forgot', ForgotView),
  { path: '/disabled', name: 'module-disabled', component: ModuleDisabledPage, meta: { title: 'Modül kapalı' } },
  ...NAVIGATION.flatMap((s) => s.children.map((c) => screen(c.path, c.path, `${s.label} — ${c.label}`))),
  screen('/media/watch-party/:code', 'watch-party-room', 'Party ile İzle — Oda'),
  screen('/profile', 'profile', 'Profilim'),
  screen('/assistant', 'assistant', 'Asistan'),
  screen('/profile/:username', 'public-profile', 'Profil'),
  publicPage('/share/:code', 'public-share'),
  publicPage('/d/:id', 'public-file'),
  { path: '/:rest(.*)*', redirect: '/home' },
];

// Where a visit to a switched-off or platform-hidden screen goes instead, or null.
export function disabledTarget(modules, path) {
  if (path === '/disabled' || !modules.isDisabled(path)) return null;
  if (isPlatformHidden(path) || !modules.message) return '/home';
  return { path: '/disabled', query: { from: path } };
}

export function buildRouter(history) {
  const r = createRouter({ history, routes });
  r.beforeEach(async (to, from) => {
    if (to.meta.layout === 'auth' && from.meta.layout !== 'auth' && from.matched.length) rememberReturn(from.fullPath);
    const modules = useModulesStore();
    await modules.ensureCache();
    return disabledTarget(modules, to.path) || true;
  });
  registerLinkRouter(r);
  return r;
}

export const router = buildRouter(createWebHistory());
