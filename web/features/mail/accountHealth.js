import { healthEntries } from './mailHealth.js';

// The health of a saved external account as the screens show it.
const pad = (n) => String(n).padStart(2, '0');
export function healthOf(account) {
  const e = account && healthEntries.value[account.id];
  if (!e) return null;
  const at = new Date(e.nextAt);
  return { ...e, tip: `Bağlanamadı: ${e.error}. Otomatik deneme ${pad(at.getHours())}:${pad(at.getMinutes())} sonrası; tıklayınca şimdi dener.` };
}
