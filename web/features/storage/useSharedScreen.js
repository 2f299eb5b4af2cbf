import { reactive, watch } from 'vue';
import { useAuthStore } from '../../auth/store.js';
import { useActiveRoute } from '../../core/screen.js';
import { useFlash } from '../../core/flash.js';
import { startDownload } from '../downloads/downloadsApi.js';
import { friendSharesApi } from '../sharing/sharingApi.js';
import { isShareQuery, shareOfQuery, uploadResultText } from './sharedRules.js';
import { useSharedList } from './sharedList.js';
import { useSharedPlace } from './sharedPlace.js';
import { menuActions, useBusy } from '../../core/busy.js';

// The busy key of each action, by the menu entry that starts it and its target.
const ACTION_KEYS = {
  download: (t) => `download:${t.fileId}`,
  hide: (t) => `hide:${t.id}`,
  unhide: (t) => `hide:${t.id}`,
  delete: (t) => `delete:${t.type}:${t.id}`,
  newfolder: () => 'folder',
  upload: () => 'upload',
};

// What ties the shared-with-me screen's parts together: the list of shares
// (sharedList.js), the place shown (sharedPlace.js), the actions on shares
// and on the items of a shared folder with the menu and dialogs they open,
// the share the address names, and a new start for another account.
export function useSharedScreen() {
  const auth = useAuthStore();
  const route = useActiveRoute();
  const line = useFlash(2200);
  const { flash, fail, report } = line;
  const shared = useSharedList();
  const { list } = shared;
  const at = useSharedPlace();
  const { place } = at;
  const ui = reactive({ preview: null, menu: null, confirm: null, input: false });
  const busy = useBusy();

  const previewOf = (fileId, fileName, contentType) => (ui.preview = { fileId, fileName, contentType: contentType || '' });
  function openShare(share) {
    at.chooseOwner(share.ownerId);
    if (share.itemType === 'folder') at.browse(share, null, [{ id: null, name: share.itemName }]);
    else if (share.fileId != null) previewOf(share.fileId, share.itemName, share.contentType);
  }
  function openItem(item) {
    if (item.type === 'folder') at.browse(place.share, item.id, [...place.path, { id: item.id, name: item.name }]);
    else if (item.fileId != null) previewOf(item.fileId, item.name, item.contentType);
  }
  function open(kind, target) {
    if (kind === 'owner') at.chooseOwner(target.ownerId);
    else if (kind === 'share') openShare(target);
    else openItem(target);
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
    if (r.ok) shared.load();
  });
  function askDelete(item) {
    const share = place.share;
    ui.confirm = {
      message: `“${item.name}” silinsin mi?`,
      run: () =>
        busy.run(ACTION_KEYS.delete(item), async () => {
          const r = item.type === 'folder'
            ? await friendSharesApi.deleteFolderInShare(share.id, item.id)
            : await friendSharesApi.deleteFileInShare(share.id, item.id);
          report(r.ok, 'Silindi', 'Silinemedi');
          if (r.ok && place.share === share) at.loadContents();
        }),
    };
  }
  const createFolder = busy.guard(ACTION_KEYS.newfolder(), async (name) => {
    const r = await friendSharesApi.createFolderInShare(place.share.id, name, place.subId);
    report(r.ok, 'Klasör oluşturuldu', 'Oluşturulamadı');
    if (r.ok) at.loadContents();
  });
  const upload = busy.guard(ACTION_KEYS.upload(), async (files) => {
    const picked = [...files];
    if (!picked.length || !place.share) return;
    const { share, subId } = place;
    flash('Yükleniyor…');
    const failed = [];
    for (const file of picked) {
      const r = await friendSharesApi.uploadToShare(share.id, file, subId);
      if (!r.ok) failed.push(file.name);
    }
    if (place.share === share && place.subId === subId) await at.loadContents();
    const told = uploadResultText(failed);
    report(!failed.length, told, told);
  });

  function act(key, menu, pickFiles) {
    ui.menu = null;
    const { kind, target } = menu;
    if (key === 'owner') return at.chooseOwner(target.ownerId);
    if (kind === 'share') {
      if (key === 'open' || key === 'preview') return openShare(target);
      if (key === 'download') return download(target.fileId, target.itemName);
      return setHidden(target, key === 'hide');
    }
    if (key === 'open' || key === 'preview') return openItem(target);
    if (key === 'download') return download(target.fileId, target.name);
    if (key === 'delete') return askDelete(target);
    if (key === 'newfolder') return (ui.input = true);
    if (key === 'upload') return pickFiles();
  }

  // Opens the share the address names. One the list read before does not
  // hold (shared since, opened from its notification) is looked for in a new
  // list; `fresh` says the list was read just now.
  async function fromQuery(fresh = false) {
    const wanted = route.query.share;
    if (!isShareQuery(wanted)) return;
    if (!fresh && !shareOfQuery(list.shares, wanted) && !(await shared.load())) return;
    const hit = route.query.share === wanted && shareOfQuery(list.shares, wanted);
    if (hit) openShare(hit);
  }
  async function start() {
    if (!auth.isAuthenticated) return;
    if (await shared.load()) fromQuery(true);
  }
  watch(() => route.query.share, () => list.loaded && fromQuery());
  // Another account's shares never stay on screen.
  watch(() => auth.token, () => {
    at.people();
    shared.clear();
    Object.assign(ui, { preview: null, menu: null });
    start();
  });

  return { shared, at, ui, line, start, open, openShare, act, running, createFolder, upload };
}
