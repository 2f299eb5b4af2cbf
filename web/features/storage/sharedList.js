import { computed, reactive } from 'vue';
import { latestWins } from '../../core/latest.js';
import { friendSharesApi } from '../sharing/sharingApi.js';
import { hiddenIds, ownersOf, sortShares } from './sharedRules.js';

const listOf = (r) => (r && r.ok && r.data && r.data.shares) || [];

// What friends shared with the user: every share, which of them the user
// hid and whether hidden ones are shown, with the owners of those shown.
// A list that arrives after a later one was asked for is dropped.
export function useSharedList() {
  const list = reactive({ shares: [], hidden: new Set(), showHidden: false, loading: false, loaded: false });
  const reads = latestWins();

  const visible = computed(() => (list.showHidden ? list.shares : list.shares.filter((x) => !list.hidden.has(x.id))));
  const owners = computed(() => ownersOf(visible.value));
  const ownerShares = (ownerId) => sortShares(visible.value.filter((x) => x.ownerId === ownerId));
  const ownerName = (ownerId) => (list.shares.find((x) => x.ownerId === ownerId) || {}).ownerUsername || '';

  // Answers whether this list is still the latest one and was taken.
  async function load() {
    const current = reads.begin();
    list.loading = true;
    const [all, shown] = await Promise.all([friendSharesApi.sharedWithMe(true), friendSharesApi.sharedWithMe(false)]);
    if (!current()) return false;
    list.loading = false;
    list.shares = listOf(all);
    list.hidden = hiddenIds(list.shares, shown && shown.ok ? listOf(shown) : null);
    list.loaded = true;
    return true;
  }

  function clear() {
    reads.drop();
    Object.assign(list, { shares: [], hidden: new Set(), loading: false, loaded: false });
  }

  return { list, owners, ownerShares, ownerName, load, clear };
}
