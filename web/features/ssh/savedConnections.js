import { ref } from 'vue';
import { useBusy } from '../../core/busy.js';
import { connectionsApi } from './sshApi.js';

// The saved connections of one type as a screen holds them: the list, its
// loading, saving and deleting with the flash texts every server screen
// shows. `state` is "loading" until the first answer, then "ready"; a failed
// load keeps the last list ("failed" when there was none), so a slow or
// failed answer never reads as "no saved connections". `flash` is the screen's flash line: `{ flash, fail }`. A save, or the removal
// of one record, is not started again while it runs.
export function useSavedConnections(type, { flash, fail }) {
  const api = connectionsApi(type);
  const items = ref([]);
  const state = ref('loading');
  const busy = useBusy();

  async function load() {
    const got = await api.fetched();
    if (got) {
      items.value = got;
      state.value = 'ready';
    } else if (state.value !== 'ready') state.value = 'failed';
  }

  const save = (name, data, doneText = 'Bağlantı kaydedildi') => busy.run('save', () => store(name, data, doneText));
  const remove = (record) => busy.run(`remove:${record.id}`, () => drop(record));

  async function store(name, data, doneText) {
    if (!(await api.save(name, data))) {
      fail('Kaydedilemedi');
      return false;
    }
    flash(doneText);
    await load();
    return true;
  }

  async function drop(record) {
    if (!(await api.remove(record.id))) return fail('Silinemedi');
    flash('Silindi');
    await load();
  }

  return { items, state, busy, load, save, remove };
}

const nodeCount = (nodes) => 1 + (Array.isArray(nodes) ? nodes.filter((n) => String(n).trim()).length : 0);

// What a row of the saved list shows for a record: {title, line, host, withKey}.
export function connectionRow(type, record) {
  const d = record.connectionData || {};
  if (type === 'database') {
    return { title: record.name || d.database, line: `${d.username}@${d.host}/${d.database}`, host: d.host, withKey: false };
  }
  if (type === 'redis') {
    const where = d.cluster ? `cluster · ${nodeCount(d.nodes)} düğüm` : `db${d.db ?? 0}`;
    return { title: record.name || d.host, line: `${d.host}:${d.port} · ${where}`, host: d.host, withKey: false };
  }
  return { title: record.name || d.host, line: `${d.username}@${d.host}:${d.port}`, host: d.host, withKey: Boolean(d.privateKey) };
}
