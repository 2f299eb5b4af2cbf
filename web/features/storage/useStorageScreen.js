import { reactive, ref, watch } from 'vue';
import { useAuthStore } from '../../auth/store.js';
import { useActiveRoute, useQueryVisits } from '../../core/screen.js';
import { useFlash } from '../../core/flash.js';
import { useWindowEvent } from '../../core/listeners.js';
import { downloadFolder, startDownload } from '../downloads/downloadsApi.js';
import { storageApi } from './storageApi.js';
import { useStorageUploadsStore } from './store.js';
import { folderFromQuery } from './listing.js';
import { useStorageFolder } from './storageFolder.js';
import { menuActions, useBusy } from '../../core/busy.js';

// The busy key of each action, by the menu entry that starts it and its
// target; a name typed for a new folder or a rename is one action.
const ACTION_KEYS = {
  download: (item) => `download:${item.fileId}`,
  downloadfolder: (item) => `folder:${item.id}`,
  delete: (item) => `remove:${item.type}:${item.id}`,
  newfolder: () => 'input',
  rename: () => 'input',
};

// The file manager's actions on the folder shown (storageFolder.js) and its
// items, with the menu and dialogs they open.
export function useStorageScreen() {
  const auth = useAuthStore();
  const route = useActiveRoute();
  const uploads = useStorageUploadsStore();
  const { text: flashText, failed: flashFailed, flash: show, fail, report } = useFlash(2200);
  const flash = (t) => show(t);

  const { folder, loadItems, loadFolders, loadQuota, refreshAll, show: showFolder, asItem, leaveDeleted, clear: clearFolder } = useStorageFolder();
  const s = reactive({
    trash: false,
    menu: null, // {x, y, item}
    dialog: null, // {kind, item}
    input: null, // {kind, title, placeholder, ok, initial, item}
    confirm: null, // {title, message, run}
  });
  const preview = ref(null); // {fileId, fileName, contentType}
  const busy = useBusy();
  // Whether the action of entry `key` on `target` runs now: its control shows
  // it busy, and it is not started again until it ends.
  const running = menuActions(busy, ACTION_KEYS);
  function navigate(id) {
    s.trash = false;
    showFolder(id);
  }

  async function openFromQuery() {
    const q = route.query;
    s.trash = false;
    const file = typeof q.file === 'string' ? q.file : '';
    const items = await showFolder(folderFromQuery(q.folder));
    const hit = file && items && items.find((i) => i.fileId != null && String(i.fileId) === file);
    if (hit) openPreview(hit);
  }
  const hasQuery = () => Boolean(route.query.folder || route.query.file);

  function start() {
    if (!auth.isAuthenticated) return;
    if (hasQuery()) {
      openFromQuery();
      loadFolders();
      loadQuota();
    } else {
      folder.currentId = null;
      refreshAll();
    }
  }
  // Another account's files never stay on screen.
  function clear() {
    clearFolder();
    Object.assign(s, { trash: false, menu: null, dialog: null, input: null, confirm: null });
    preview.value = null;
  }
  watch(() => auth.token, () => {
    clear();
    start();
  });
  useQueryVisits(route, ['folder', 'file'], () => auth.isAuthenticated && openFromQuery());

  useWindowEvent('storage:uploaded', (e) => {
    const d = e.detail || {};
    if ((d.folderId ?? null) === folder.currentId) {
      loadItems();
      loadQuota();
    }
    if (!d.ok) fail(`${d.name} yüklenemedi`);
  });

  const openPreview = (item) => {
    if (item.fileId != null) preview.value = { fileId: item.fileId, fileName: item.name, contentType: item.contentType || '' };
  };
  const downloadPath = (fileId) => `/storage/download/${encodeURIComponent(fileId)}`;

  function enqueue(files) {
    const list = [...files];
    if (!list.length) return;
    uploads.enqueue(list, folder.currentId);
    flash(`${list.length} dosya kuyruğa alındı`);
  }

  const download = busy.guard(
    ACTION_KEYS.download,
    async (item) => {
      const r = await startDownload(downloadPath(item.fileId), item.name);
      if (r && !r.ok && !r.canceled) fail(r.error || 'İndirilemedi');
    },
  );
  const downloadWhole = busy.guard(
    ACTION_KEYS.downloadfolder,
    async (item) => {
      flash('Klasör indiriliyor…');
      const r = await downloadFolder(item.id, item.name);
      if (r && !r.ok && r.error) fail(r.error);
    },
  );

  function act(key, item, pickFiles) {
    s.menu = null;
    switch (key) {
      case 'open':
        return navigate(item.id);
      case 'preview':
        return openPreview(item);
      case 'download':
        return download(item);
      case 'downloadfolder':
        return downloadWhole(item);
      case 'share':
      case 'friendshare':
      case 'access':
        return (s.dialog = { kind: key, item });
      case 'props':
        return (s.dialog = { kind: 'props', item: item || asItem() });
      case 'newfolder':
        return (s.input = { kind: 'newfolder', title: 'Yeni Klasör', placeholder: 'Klasör adı', ok: 'Oluştur', initial: '' });
      case 'rename':
        return (s.input = { kind: 'rename', title: 'Yeniden Adlandır', placeholder: '', ok: 'Kaydet', initial: item.name, item });
      case 'delete':
        return (s.confirm = { title: 'Sil', message: `“${item.name}” silinsin mi?`, run: () => remove(item) });
      case 'upload':
        return pickFiles();
    }
  }

  const submitInput = busy.guard(ACTION_KEYS.newfolder(), async (value) => {
    const name = String(value || '').trim();
    const input = s.input;
    s.input = null;
    if (!name || !input) return;
    if (input.kind === 'newfolder') {
      const r = await storageApi.createFolder(name, folder.currentId);
      report(r.ok, 'Klasör oluşturuldu', r.error || 'Oluşturulamadı');
      if (r.ok) refreshAll();
      return;
    }
    const item = input.item;
    const r = item.type === 'folder' ? await storageApi.renameFolder(item.id, name) : await storageApi.renameFile(item.fileId, name);
    report(r.ok, 'Yeniden adlandırıldı', r.error || 'Başarısız');
    if (r.ok) refreshAll();
  });

  const remove = busy.guard(ACTION_KEYS.delete, async (item) => {
    const r = item.type === 'folder' ? await storageApi.deleteFolder(item.id) : await storageApi.deleteFile(item.fileId);
    report(r.ok, 'Silindi', r.error || 'Silinemedi');
    if (!r.ok) return;
    leaveDeleted(item);
    refreshAll();
  });

  function toggleTrash() {
    s.trash = !s.trash;
  }

  function openItem(item) {
    if (item.type === 'folder') navigate(item.id);
    else openPreview(item);
  }

  return { s, folder, preview, flashText, flashFailed, flash, report, uploads, start, navigate, openItem, act, running, enqueue, submitInput, toggleTrash, refreshAll, loadQuota };
}
