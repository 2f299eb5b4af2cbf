import { trDate } from '../../core/format.js';

// Texts of the signed-in devices list.

const PLATFORMS = { windows: 'Windows', linux: 'Linux', macos: 'macOS', android: 'Android', ios: 'iOS', web: 'Web' };
const AGENT_MAX = 40;

export const platformLabel = (p) => (p ? PLATFORMS[p] || p : '?');

// When a device was last seen; minutes and hours are cut to whole units.
export function lastSeenText(value, now = Date.now()) {
  const t = value ? Date.parse(value) : NaN;
  if (!Number.isFinite(t)) return '—';
  const s = (now - t) / 1000;
  if (s < 60) return 'az önce';
  if (s < 3600) return `${Math.floor(s / 60)} dk önce`;
  if (s < 86400) return `${Math.floor(s / 3600)} sa önce`;
  return trDate(new Date(t), 'medium');
}

export function syncText(d) {
  if (!d) return 'senkron yok';
  return d.status === 'active' ? `${d.name} · senkron açık` : `${d.name} · ${d.status}`;
}

export const agentText = (ua) => (ua && ua.length > AGENT_MAX ? `${ua.slice(0, AGENT_MAX)}…` : ua || '');

export function sessionTag(s) {
  if (s.isCurrent) return 'bu cihaz';
  if (s.isFrozen) return 'dondurulmuş';
  return s.online ? 'çevrimiçi' : '';
}

// The confirmation of each action on a session (unfreezing asks nothing).
export function confirmation(action, s, count) {
  const name = (s && s.deviceName) || 'Bu cihaz';
  switch (action) {
    case 'revoke':
      return { title: 'Cihazı çıkart', message: `${name} oturumdan çıkarılacak; tekrar giriş yapması gerekir.`, ok: 'Çıkart', done: 'Cihaz çıkarıldı' };
    case 'freeze':
      return { title: 'Cihazı dondur', message: `${name} hiçbir istek yapamaz, senkronu durur. İstediğin zaman çözebilirsin.`, ok: 'Dondur', done: 'Cihaz donduruldu' };
    case 'delete':
      return { title: 'Cihazı sil', message: `${name} oturumu ve varsa senkron cihazı düşürülür (klasör ağacı bulutta kalır).`, ok: 'Sil', done: 'Cihaz silindi' };
    default:
      return { title: 'Diğer tüm cihazlardan çık', message: `${count} cihazın oturumu kapatılacak; bu cihaz açık kalır.`, ok: 'Hepsinden çık', done: 'Diğer cihazlardan çıkıldı' };
  }
}
