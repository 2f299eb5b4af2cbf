// The tabs of the sync screen, in order, and how a route picks one.
export const TABS = [
  ['files', 'Dosyalar'],
  ['conflicts', 'Çakışmalar'],
  ['deleted', 'Silinenler'],
  ['activity', 'Etkinlik'],
  ['devices', 'Cihazlarım'],
  ['clipboard', 'Pano'],
  ['shares', 'Paylaşımlar'],
  ['settings', 'Ayarlar'],
];
const NAMES = TABS.map(([name]) => name);
export const isTab = (name) => NAMES.includes(name);

// The tab a route opens: a valid query `tab` wins over the path.
export function tabForRoute(path, tab) {
  if (isTab(tab)) return tab;
  return path.endsWith('/clipboard') ? 'clipboard' : 'files';
}
