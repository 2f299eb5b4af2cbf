import { ref } from 'vue';
import { useBusy } from './busy.js';

// The saved connections of one type as a screen holds them: the list, its
// loading, saving and deleting with the flash texts every server screen
// shows. `api` is that type's connections API (fetched, save, remove);
// `flash` is the screen's flash line: `{ flash, fail }`. `state` is
// "loading" until the first answer, then "ready"; a failed load keeps the
// last list ("failed" when there was none), so a slow or failed answer never
// reads as "no saved connections". A save, or the removal of one record, is
// not started again while it runs.
export function useSavedConnections(api, { flash, fail }) {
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
