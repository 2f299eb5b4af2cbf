import { computed, reactive } from 'vue';
import { latestWins } from '../../core/latest.js';
import { friendSharesApi } from '../sharing/sharingApi.js';
import { sortItems } from './listing.js';

// Where the shared-with-me screen is: every owner ('people'), one owner's
// shares ('person'), or a folder of a share ('browse') with its crumbs and
// items. Contents that arrive after the user left that folder are dropped.
export function useSharedPlace() {
  const place = reactive({ owner: null, share: null, subId: null, path: [], items: [], loading: false });
  const reads = latestWins();

  const mode = computed(() => (place.share ? 'browse' : place.owner != null ? 'person' : 'people'));
  // The share and folder shown, as the side tree marks its row.
  const activeKey = computed(() => (place.share ? `${place.share.id}:${place.subId ?? 'null'}` : ''));

  async function loadContents() {
    const current = reads.begin();
    place.loading = true;
    const r = await friendSharesApi.shareContents(place.share.id, place.subId);
    if (!current()) return;
    place.loading = false;
    place.items = sortItems((r.ok && r.data && r.data.items) || []);
  }

  function chooseOwner(ownerId) {
    reads.drop();
    Object.assign(place, { owner: ownerId, share: null, subId: null, path: [], items: [], loading: false });
  }
  const people = () => chooseOwner(null);
  function browse(share, subId, path) {
    Object.assign(place, { owner: share.ownerId, share, subId, path, items: [] });
    loadContents();
  }
  function crumb(index) {
    const c = place.path[index];
    browse(place.share, c.id, place.path.slice(0, index + 1));
  }

  return { place, mode, activeKey, loadContents, people, chooseOwner, browse, crumb };
}
