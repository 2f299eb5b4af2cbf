import { computed, ref, watch } from 'vue';
import { storageApi } from '../features/storage/storageApi.js';
import { friendSharesApi } from '../features/sharing/sharingApi.js';
import { useAuthStore } from '../auth/store.js';
import { useModulesStore } from './modules.js';
import { fileHit, pageHits, shareHits } from './search.js';

const DEBOUNCE_MS = 300;
const SHARES_FRESH_MS = 30000;

// The top bar's search: screens at once, files and shares after a pause.
export function usePageSearch() {
  const auth = useAuthStore();
  const modules = useModulesStore();
  const query = ref('');
  const files = ref([]);
  const shares = ref([]);
  const searching = ref(false);
  let sharesCache = [];
  let sharesAt = 0;
  let timer = null;
  let generation = 0;

  const pages = computed(() =>
    pageHits(query.value, modules.visibleNavigation).map((h) => ({
      label: h.screen.label,
      sub: h.section.label,
      icon: h.screen.icon,
      to: h.screen.path,
    })),
  );
  const groups = computed(() =>
    [
      ['Sayfalar', pages.value],
      ['Dosyalarım', files.value],
      ['Benimle Paylaşılanlar', shares.value],
    ].filter(([, list]) => list.length),
  );
  const flat = computed(() => groups.value.flatMap(([, list]) => list));

  async function searchRemote(q, gen) {
    const needShares = Date.now() - sharesAt >= SHARES_FRESH_MS;
    const [f, s] = await Promise.all([
      storageApi.search(q, 8),
      needShares ? friendSharesApi.sharedWithMe(false) : null,
    ]);
    if (gen !== generation) return;
    if (s && s.ok) {
      sharesCache = (s.data && s.data.shares) || [];
      sharesAt = Date.now();
    }
    files.value = f.ok ? ((f.data && f.data.results) || []).slice(0, 8).map(fileHit) : [];
    shares.value = shareHits(q, sharesCache);
    searching.value = false;
  }

  watch(query, (value) => {
    clearTimeout(timer);
    const q = value.trim();
    const gen = ++generation;
    if (q.length < 2 || !auth.isAuthenticated) {
      files.value = [];
      shares.value = [];
      searching.value = false;
      return;
    }
    searching.value = true;
    timer = setTimeout(() => searchRemote(q, gen), DEBOUNCE_MS);
  });

  return { query, groups, flat, searching };
}
