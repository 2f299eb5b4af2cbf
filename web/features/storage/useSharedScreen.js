import { computed, reactive, watch } from 'vue';
import { useAuthStore } from '../../auth/store.js';
import { useActiveRoute } from '../../core/screen.js';
import { useFlash } from '../../core/flash.js';
import { startDownload } from '../downloads/downloadsApi.js';
import { friendSharesApi } from '../sharing/sharingApi.js';
import { sortItems } from './listing.js';
import { hiddenIds, isShareQuery, ownersOf, shareOfQuery, sortShares, uploadResultText } from './sharedRules.js';
import { menuActions, useBusy } from '../../core/busy.js';
import { latestWins } from '../../core/latest.js';

const listOf = (r) => (r && r.ok && r.data && r.data.shares) || [];

// The busy key of each action, by the menu entry that starts it and its target.
const ACTION_KEYS = {
  download: (t) => `download:${t.fileId}`,
  hide: (t) => `hide:${t.id}`,
  unhide: (t) => `hide:${t.id}`,
  delete: (t) => `delete:${t.type}:${t.id}`,
  newfolder: () => 'folder',
  upload: () => 'upload',
};

// What friends shared with the user: owners, their shares, shared folders.
// Contents that arrive after the user left that folder are dropped.
export function useSharedScreen() {
  const auth = useAuthStore();
  const route = useActiveRoute();
  const { text: flashText, failed: flashFailed, flash, fail, report } = useFlash(2200);
  const s = reactive({
    shares: [], hidden: new Set(), showHidden: false,
    owner: null, share: null, subId: null, path: [], items: [], loading: false, loaded: false,
    preview: null, menu: null, confirm: null, input: false,
  });
  const place = latestWins();
  const shareList = latestWins();
  const busy = useBusy();

  const mode = computed(() => (s.share ? 'browse' : s.owner != null ? 'person' : 'people'));
  const visibleShares = computed(() => (s.showHidden ? s.shares : s.shares.filter((x) => !s.hidden.has(x.id))));
  const owners = computed(() => ownersOf(visibleShares.value));
  const ownerShares = (ownerId) => sortShares(visibleShares.value.filter((x) => x.ownerId === ownerId));
  const ownerName = computed(() => (s.shares.find((x) => x.ownerId === s.owner) || {}).ownerUsername || '');
  const activeKey = computed(() => (s.share ? `${s.share.id}:${s.subId ?? 'null'}` : ''));

  // Answers whether this listing is still the latest one and was shown.
  async function load() {
    const current = shareList.begin();
    s.loading = true;
    const [all, visible] = await Promise.all([friendSharesApi.sharedWithMe(true), friendSharesApi.sharedWithMe(false)]);
    if (!current()) return false;
    s.loading = false;
    s.shares = listOf(all);
    s.hidden = hiddenIds(s.shares, visible && visible.ok ? listOf(visible) : null);
    s.loaded = true;
    return true;
  }

  async function loadContents() {
    const current = place.begin();
    s.loading = true;
    const r = await friendSharesApi.shareContents(s.share.id, s.subId);
    if (!current()) return;
    s.loading = false;
    s.items = sortItems((r.ok && r.data && r.data.items) || []);
  }

  function people() {
    place.drop();
    Object.assign(s, { owner: null, share: null, subId: null, path: [], items: [], loading: false });
  }
  function chooseOwner(ownerId) {
    place.drop();
    Object.assign(s, { owner: ownerId, share: null, subId: null, path: [], items: [], loading: false });
  }
  function browse(share, subId, path) {
    Object.assign(s, { owner: share.ownerId, share, subId, path, items: [] });
    loadContents();
  }
  function openShare(share) {
    chooseOwner(share.ownerId);
    if (share.itemType === 'folder') browse(share, null, [{ id: null, name: share.itemName }]);
    else if (share.fileId != null) s.preview = { fileId: share.fileId, fileName: share.itemName, contentType: share.contentType || '' };
  }
  function openItem(item) {
    if (item.type === 'folder') browse(s.share, item.id, [...s.path, { id: item.id, name: item.name }]);
    else if (item.fileId != null) s.preview = { fileId: item.fileId, fileName: item.name, contentType: item.contentType || '' };
  }
  function crumb(index) {
    const c = s.path[index];
    browse(s.share, c.id, s.path.slice(0, index + 1));
  }

  // Whether the action of menu entry `key` on `target` runs now: its entry and
  // its bar button show it busy, and it is not started again until it ends.
  const running = menuActions(busy, ACTION_KEYS);

  const download = busy.guard((fileId) => ACTION_KEYS.download({ fileId }), async (fileId, name) => {
    flash('İndiriliyor…');
    const r = await startDownload(`/storage/download/${encodeURIComponent(fileId)}`, name);
    if (r && !r.ok && !r.canceled) fail(r.error || 'İndirilemedi');
  });
  const setHidden = busy.guard(ACTION_KEYS.hide, async (share, hide) => {
    const r = hide ? await friendSharesApi.hide(share.id) : await friendSharesApi.unhide(share.id);
    report(r.ok, hide ? 'Gizlendi' : 'Geri getirildi', hide ? 'Gizlenemedi' : 'Geri getirilemedi');
    if (r.ok) load();
  });
  function askDelete(item) {
    const share = s.share;
    s.confirm = {
      message: `“${item.name}” silinsin mi?`,
      run: () =>
        busy.run(ACTION_KEYS.delete(item), async () => {
          const r = item.type === 'folder'
            ? await friendSharesApi.deleteFolderInShare(share.id, item.id)
            : await friendSharesApi.deleteFileInShare(share.id, item.id);
          report(r.ok, 'Silindi', 'Silinemedi');
          if (r.ok && s.share === share) loadContents();
        }),
    };
  }
  const createFolder = busy.guard(ACTION_KEYS.newfolder(), async (name) => {
    const r = await friendSharesApi.createFolderInShare(s.share.id, name, s.subId);
    report(r.ok, 'Klasör oluşturuldu', 'Oluşturulamadı');
    if (r.ok) loadContents();
  });
  const upload = busy.guard(ACTION_KEYS.upload(), async (files) => {
    const list = [...files];
    if (!list.length || !s.share) return;
    const { share, subId } = s;
    flash('Yükleniyor…');
    const failed = [];
    for (const file of list) {
      const r = await friendSharesApi.uploadToShare(share.id, file, subId);
      if (!r.ok) failed.push(file.name);
    }
    if (s.share === share && s.subId === subId) await loadContents();
    const told = uploadResultText(failed);
    report(!failed.length, told, told);
  });

  function act(key, menu, pickFiles) {
    s.menu = null;
    const { kind, target } = menu;
    if (key === 'owner') return chooseOwner(target.ownerId);
    if (kind === 'share') {
      if (key === 'open' || key === 'preview') return openShare(target);
      if (key === 'download') return download(target.fileId, target.itemName);
      return setHidden(target, key === 'hide');
    }
    if (key === 'open' || key === 'preview') return openItem(target);
    if (key === 'download') return download(target.fileId, target.name);
    if (key === 'delete') return askDelete(target);
    if (key === 'newfolder') return (s.input = true);
    if (key === 'upload') return pickFiles();
  }

  // Opens the share the address names. One the list read before does not
  // hold (shared since, opened from its notification) is looked for in a new
  // list; `fresh` says the list was read just now.
  async function fromQuery(fresh = false) {
    const wanted = route.query.share;
    if (!isShareQuery(wanted)) return;
    if (!fresh && !shareOfQuery(s.shares, wanted) && !(await load())) return;
    const hit = route.query.share === wanted && shareOfQuery(s.shares, wanted);
    if (hit) openShare(hit);
  }
  async function start() {
    if (!auth.isAuthenticated) return;
    if (await load()) fromQuery(true);
  }
  watch(() => route.query.share, () => s.loaded && fromQuery());
  // Another account's shares never stay on screen.
  watch(() => auth.token, () => {
    people();
    Object.assign(s, { shares: [], hidden: new Set(), loaded: false, preview: null, menu: null });
    start();
  });

  return {
    s, mode, owners, ownerShares, ownerName, activeKey, flashText, flashFailed, start, people, chooseOwner, browse, openShare, openItem,
    crumb, act, running, createFolder, upload,
  };
}
