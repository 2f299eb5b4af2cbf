import { ref } from 'vue';

// The back-off of failing external mail accounts, kept in local storage by
// saved-account id: {fails, nextAt, error}. An account with an entry is
// failing; the poller leaves it alone until nextAt.

const KEY = 'mirola.mailHealth';
const WAIT_MINUTES = [1, 5, 15, 60];

function read() {
  try {
    const v = JSON.parse(localStorage.getItem(KEY));
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

// What the screens show; follows every change made through mailHealth.
export const healthEntries = ref(read());

function write(map) {
  healthEntries.value = map;
  try {
    localStorage.setItem(KEY, JSON.stringify(map));
  } catch {
    // kept in memory only
  }
}

export const mailHealth = {
  get: (id) => read()[id] || null,
  isFailing: (id) => Boolean(read()[id]),
  canTry(id, now = Date.now()) {
    const e = read()[id];
    return !e || now >= e.nextAt;
  },
  recordFailure(id, error, now = Date.now()) {
    const map = read();
    const fails = ((map[id] && map[id].fails) || 0) + 1;
    const wait = WAIT_MINUTES[Math.min(fails - 1, WAIT_MINUTES.length - 1)] * 60000;
    map[id] = { fails, nextAt: now + wait, error: error || 'Bağlanamadı' };
    write(map);
  },
  clear(id) {
    const map = read();
    if (!(id in map)) return;
    delete map[id];
    write(map);
  },
};
