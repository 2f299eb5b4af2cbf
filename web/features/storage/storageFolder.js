import { reactive } from 'vue';
import { latestWins } from '../../core/latest.js';
import { storageApi } from './storageApi.js';
import { sortItems } from './listing.js';

// The folder the file manager shows: its items and breadcrumb, beside every
// folder of the tree and the quota. An answer for a folder that is no longer
// current is dropped; folders and quota keep the last answer.
export function useStorageFolder() {
  const folder = reactive({ folders: [], currentId: null, items: [], breadcrumb: [], quota: null, loading: false });
  const itemsLoad = latestWins();

  // Answers the items of the current folder, or null when that failed or the
  // answer came too late.
  async function loadItems() {
    const current = itemsLoad.begin();
    const id = folder.currentId;
    folder.loading = true;
    const r = await storageApi.items(id);
    if (!current()) return null;
    folder.loading = false;
    if (!r.ok) return null;
    folder.items = sortItems((r.data && r.data.items) || []);
    folder.breadcrumb = (r.data && r.data.breadcrumb) || [];
    return folder.items;
  }
  async function loadFolders() {
    const r = await storageApi.allFolders();
    if (r.ok) folder.folders = (r.data && r.data.folders) || (Array.isArray(r.data) ? r.data : []);
  }
  async function loadQuota() {
    const r = await storageApi.quota();
    if (r.ok && r.data) folder.quota = r.data;
  }
  const refreshAll = () => Promise.all([loadItems(), loadFolders(), loadQuota()]);

  // Shows folder `id` (null: the root); answers its items as loadItems does.
  function show(id) {
    folder.currentId = id;
    return loadItems();
  }

  // The folder shown, as an item for the properties dialog; null at the root.
  const asItem = () =>
    folder.currentId == null ? null : { type: 'folder', id: folder.currentId, name: (folder.breadcrumb.at(-1) || {}).name || 'Klasör', createdAt: '' };

  // A deleted folder that is open, or holds the open one, leaves the view to its parent.
  function leaveDeleted(item) {
    if (item.type !== 'folder') return;
    const at = folder.breadcrumb.findIndex((c) => c.id === item.id);
    if (at < 0 && folder.currentId !== item.id) return;
    folder.currentId = at > 0 ? folder.breadcrumb[at - 1].id : null;
  }

  function clear() {
    itemsLoad.drop();
    Object.assign(folder, { folders: [], currentId: null, items: [], breadcrumb: [], quota: null });
  }

  return { folder, loadItems, loadFolders, loadQuota, refreshAll, show, asItem, leaveDeleted, clear };
}
