import { reactive, ref, shallowRef } from 'vue';
import { defineStore } from 'pinia';
import { useFlash } from '../../core/flash.js';
import { isNativeShell } from '../../core/platform.js';
import { useServerSession } from '../../core/serverSession.js';
import { numberOr } from '../ssh/sshApi.js';
import { errorText, redisApi } from './redisNative.js';
import { isJsonContainer, parsesAsJson, relayoutJson, replyText, rescansAfter, splitConsoleLine } from './keys.js';
import { useBusy } from '../../core/busy.js';
import { latestWins, queuedRun } from '../../core/latest.js';

const TYPE_LIMIT = 2000;
const exists = (key) => `“${key}” adında bir anahtar zaten var`;
const emptyNewKey = () => ({
  open: true, type: 'string', key: '', value: '', ttl: 0, items: [''], fields: [{ field: '', value: '' }], members: [{ member: '', score: 0 }],
});

// The one open Redis connection of the Redis screen and what it shows.
export const useRedisStore = defineStore('redis', () => {
  const { text: flashText, failed: flashFailed, flash, fail, clear: clearFlash } = useFlash(2800, { keepErrors: true });
  const busy = useBusy();
  const keys = ref([]);
  const types = shallowRef({});
  const pattern = ref('*');
  const scanning = ref(false);
  const selected = ref(null);
  const reply = shallowRef(null);
  const text = ref('');
  const ttl = ref(0);
  const view = ref('plain');
  const history = ref([]);
  const newKey = reactive({ ...emptyNewKey(), open: false });
  const shownKey = latestWins();

  const session = useServerSession({
    job: { id: 'redis-session', label: 'Redis', path: '/server/redis', icon: 'pi pi-bolt' },
    open: (id, spec) => redisApi(id).connect(spec),
    close: (id) => redisApi(id).close(),
    flash: fail,
    clearFlash,
    cleared() {
      keys.value = [];
      shownKey.drop();
      selected.value = null;
      reply.value = null;
      history.value = [];
    },
  });
  const { sessionId, connected, connecting, listMode, title, host, disconnect } = session;

  const api = () => redisApi(sessionId.value);

  function connect(spec) {
    if (!isNativeShell) return fail('Redis sadece masaüstünde');
    if (!spec.host?.trim()) return fail('Host gerekli');
    return session.connect(spec, spec.name || `${spec.host}:${numberOr(spec.port, 6379)}`, scan);
  }

  // The connection an earlier page left open comes back as it was.
  const takeUp = () =>
    session.takeUp('redis', ({ host: h, port, username, db, cluster }) => ({ spec: { host: h, port, username, db, cluster }, name: `${h}:${port}` }), () => scan());

  // A scan asked for while one runs follows it, so a key just made is listed.
  const scan = queuedRun(async () => {
    if (!sessionId.value) return;
    scanning.value = true;
    try {
      const found = await api().keys(pattern.value);
      const typed = await api().types(found.slice(0, TYPE_LIMIT)).catch(() => ({}));
      keys.value = found;
      types.value = typed;
    } catch (e) {
      fail(errorText(e));
    } finally {
      scanning.value = false;
    }
  });

  // Shows `key`; an answer for a key the user has since left is dropped, and
  // another key's value leaves the editor at once, so it is never saved into this one.
  async function openKey(key) {
    listMode.value = false;
    if (key !== selected.value) reply.value = null;
    selected.value = key;
    const current = shownKey.begin();
    try {
      const r = await api().get(key);
      if (!current()) return;
      reply.value = r;
      ttl.value = r.ttl > 0 ? Number(r.ttl) : 0;
      if (r.keyType === 'string') {
        const value = r.value === null || r.value === undefined ? '' : String(r.value);
        view.value = isJsonContainer(value) ? 'json' : 'plain';
        text.value = view.value === 'json' ? relayoutJson(value) : value;
      } else text.value = '';
    } catch (e) {
      if (current()) fail(errorText(e));
    }
  }

  // Switches the string view; JSON lays an object or array out again.
  function setView(next) {
    view.value = next;
    if (next === 'json' && isJsonContainer(text.value)) text.value = relayoutJson(text.value);
  }

  // " Biçimle" (indent 2) and "Küçült" (indent 0).
  function layout(indent) {
    if (!parsesAsJson(text.value)) return fail('Geçersiz JSON');
    text.value = relayoutJson(text.value, indent);
  }

  const saveString = busy.guard('save', async () => {
    try {
      await api().set(selected.value, text.value, ttl.value > 0 ? ttl.value : null);
      flash('Kaydedildi');
      await openKey(selected.value);
    } catch (e) {
      fail(errorText(e));
    }
  });

  const applyTtl = busy.guard('ttl', async () => {
    try {
      await api().expire(selected.value, Math.trunc(Number(ttl.value) || 0));
      flash('TTL güncellendi');
      await openKey(selected.value);
    } catch (e) {
      fail(errorText(e));
    }
  });

  // One command of the typed views; answers whether it succeeded. The same
  // command is not sent again while it runs (a second "Sil" would remove a
  // second equal item).
  const step = busy.guard((args) => `step:${JSON.stringify(args)}`, async (args, doneText) => {
    try {
      await api().command(args.map(String));
      await openKey(selected.value);
      if (doneText) flash(doneText);
      return true;
    } catch (e) {
      fail(errorText(e));
      return false;
    }
  });

  async function command(args) {
    return api().command(args);
  }

  // RENAMENX, so that an existing key is never overwritten.
  const rename = busy.guard('rename', async (name) => {
    const old = selected.value;
    if (!name || name === old) return;
    try {
      if (Number(await command(['RENAMENX', old, name])) === 0) return fail(exists(name));
      flash('Yeniden adlandırıldı');
      selected.value = name;
      keys.value = keys.value.map((k) => (k === old ? name : k)).sort();
      await openKey(name);
    } catch (e) {
      fail(errorText(e));
    }
  });

  const deleteKey = busy.guard((key) => `delete:${key}`, async (key) => {
    try {
      await api().del(key);
      keys.value = keys.value.filter((k) => k !== key);
      if (selected.value === key) {
        shownKey.drop();
        selected.value = null;
        reply.value = null;
      }
      flash('Silindi');
    } catch (e) {
      fail(errorText(e));
    }
  });

  const openNewKey = () => Object.assign(newKey, emptyNewKey());

  // The command that writes the dialog's key, or a refusal text.
  function creation(key) {
    const { type } = newKey;
    if (type === 'list' || type === 'set') {
      const items = newKey.items.filter((i) => i !== '');
      return items.length ? [type === 'list' ? 'RPUSH' : 'SADD', key, ...items] : 'En az bir öğe gir';
    }
    if (type === 'hash') {
      const rows = newKey.fields.filter((r) => r.field.trim());
      return rows.length ? ['HSET', key, ...rows.flatMap((r) => [r.field, r.value])] : 'En az bir alan gir';
    }
    const rows = newKey.members.filter((r) => r.member.trim());
    return rows.length ? ['ZADD', key, ...rows.flatMap((r) => [String(r.score ?? 0), r.member])] : 'En az bir üye gir';
  }

  const createKey = busy.guard('create', async () => {
    const key = newKey.key.trim();
    if (!key) return fail('Anahtar adı gerekli');
    const args = newKey.type === 'string' ? null : creation(key);
    if (typeof args === 'string') return fail(args);
    const seconds = Math.trunc(Number(newKey.ttl) || 0);
    try {
      if (Number(await command(['EXISTS', key])) > 0) return fail(exists(key));
      if (!args) await api().set(key, newKey.value, seconds > 0 ? seconds : null);
      else {
        await command(args);
        if (seconds > 0) await command(['EXPIRE', key, String(seconds)]);
      }
      flash('Anahtar oluşturuldu');
      newKey.open = false;
      await scan();
    } catch (e) {
      fail(errorText(e));
    }
  });

  const runConsole = busy.guard('console', async (input) => {
    const line = input.trim();
    if (!line) return;
    try {
      history.value = [...history.value, { cmd: line, result: replyText(await command(splitConsoleLine(line))), error: false }];
    } catch (e) {
      history.value = [...history.value, { cmd: line, result: errorText(e), error: true }];
    }
    if (rescansAfter(line)) await scan();
  });

  // Ends the commands that wait on the session; the next one connects again.
  async function cancel() {
    try {
      await api().cancel();
    } catch (e) {
      fail(errorText(e));
    }
  }

  return {
    busy, flashText, flashFailed, flash, fail, sessionId, connected, connecting, listMode, title, host, keys, types, pattern, scanning, selected, reply, text,
    ttl, view, history, newKey, connect, disconnect, takeUp, scan, openKey, setView, layout, saveString, applyTtl, step, rename, deleteKey,
    openNewKey, createKey, runConsole, cancel,
  };
});
