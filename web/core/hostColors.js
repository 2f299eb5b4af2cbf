import { reactive } from 'vue';

// Every server screen gives a connection the colour of its host: one the
// user picked (kept in localStorage under "sshHostColors"), else one of the
// palette chosen by a hash of the host text.

export const HOST_PALETTE = Object.freeze([
  '#2DD4BF',
  '#60A5FA',
  '#F472B6',
  '#FBBF24',
  '#A78BFA',
  '#34D399',
  '#FB7185',
  '#38BDF8',
  '#FACC15',
  '#C084FC',
  '#4ADE80',
  '#F97316',
]);

const STORAGE_KEY = 'sshHostColors';

function readMap() {
  try {
    const value = JSON.parse(localStorage.getItem(STORAGE_KEY) || '{}');
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

// Host text (case kept) → colour, read once when the page loads.
export const hostColorMap = reactive(readMap());

// (hash × 31 + code unit) modulo 2^32 over the UTF-16 code units, unsigned.
export function hostHash(host) {
  let hash = 0;
  for (let i = 0; i < host.length; i++) hash = (Math.imul(hash, 31) + host.charCodeAt(i)) >>> 0;
  return hash;
}

export function hostColor(host) {
  if (!host) return HOST_PALETTE[0];
  if (Object.hasOwn(hostColorMap, host)) return hostColorMap[host];
  return HOST_PALETTE[hostHash(host) % HOST_PALETTE.length] || '#2DD4BF';
}

export function setHostColor(host, color) {
  if (!host) return;
  hostColorMap[host] = color;
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(hostColorMap));
  } catch {
    // the colour holds for this page only
  }
}
