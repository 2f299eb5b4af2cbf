import { computed, ref } from 'vue';
import { defineStore } from 'pinia';
import { apiOrigin } from '../core/config.js';
import { isNativeShell } from '../core/platform.js';
import { transport } from '../core/api.js';
import { loadStore } from '../core/native/store.js';
import { filterNavigation, isPathDisabled, isPlatformHidden, parseModulesConfig } from './navigation.js';

export const MODULES_URL = `${apiOrigin}/api/app-modules`;
export const MODULES_REFRESH_MS = 900000;
export const DEFAULT_DISABLED = [];
const FETCH_TIMEOUT_MS = 8000;
const WEB_CACHE_KEY = 'modules.cache';

const cache = {
  file: null,
  async open() {
    if (!this.file) this.file = loadStore('modules.json');
    return this.file;
  },
  async read() {
    if (!isNativeShell) return JSON.parse(localStorage.getItem(WEB_CACHE_KEY) || 'null');
    return (await this.open()).get('modules');
  },
  async write(value) {
    if (!isNativeShell) return localStorage.setItem(WEB_CACHE_KEY, JSON.stringify(value));
    const f = await this.open();
    await f.set('modules', value);
    await f.save();
  },
};

async function fetchModules() {
  const url = `${MODULES_URL}${MODULES_URL.includes('?') ? '&' : '?'}t=${Date.now()}`;
  const res = await transport(url, { cache: 'no-store', signal: AbortSignal.timeout(FETCH_TIMEOUT_MS) });
  if (!res.ok) return null;
  return parseModulesConfig(JSON.parse(await res.text()));
}

// Screens and sections that the platform switched off for everybody.
export const useModulesStore = defineStore('modules', () => {
  const disabled = ref([...DEFAULT_DISABLED]);
  const message = ref('');
  const source = ref('default');
  const fetchedAt = ref(null);
  const updatedAt = ref(null);
  const lastError = ref('');
  const disabledSet = computed(() => new Set(disabled.value));
  const visibleNavigation = computed(() => filterNavigation(disabledSet.value));
  let cacheRead = null;
  let running = null;
  let timer = null;

  function apply(cfg, from, at) {
    disabled.value = cfg.disabled;
    message.value = cfg.message || '';
    source.value = from;
    fetchedAt.value = at ?? null;
    updatedAt.value = cfg.updatedAt ?? null;
  }

  function ensureCache() {
    if (!cacheRead) {
      cacheRead = cache
        .read()
        .then((saved) => {
          const cfg = parseModulesConfig(saved);
          if (cfg) apply(cfg, 'cache', saved.fetchedAt);
        })
        .catch(() => {});
    }
    return cacheRead;
  }

  function store(cfg, at) {
    cache.write({ ...cfg, fetchedAt: at }).catch(() => {});
  }

  function refresh() {
    if (!running) {
      running = (async () => {
        try {
          const cfg = await fetchModules();
          if (!cfg) {
            lastError.value = 'Liste okunamadı';
            return false;
          }
          const now = Date.now();
          apply(cfg, 'remote', now);
          store(cfg, now);
          lastError.value = '';
          return true;
        } catch (e) {
          lastError.value = (e && e.message) || 'Bağlantı yok';
          return false;
        } finally {
          running = null;
        }
      })();
    }
    return running;
  }

  async function init() {
    await ensureCache();
    refresh();
    if (!timer) timer = setInterval(refresh, MODULES_REFRESH_MS);
  }

  function applyPushed(payload) {
    const cfg = parseModulesConfig(payload);
    if (!cfg) return;
    const now = Date.now();
    apply(cfg, 'remote', now);
    store(cfg, now);
  }

  const isDisabled = (path) => isPathDisabled(path, disabledSet.value) || isPlatformHidden(path);

  return {
    disabled,
    message,
    source,
    fetchedAt,
    updatedAt,
    lastError,
    disabledSet,
    visibleNavigation,
    ensureCache,
    refresh,
    init,
    applyPushed,
    isDisabled,
  };
});
