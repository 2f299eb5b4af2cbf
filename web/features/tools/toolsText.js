// The inputs and texts of the tool pages that follow rules of their own.

// The host of a site check: the input without "http://" or "https://", cut before the first "/".
export function siteHost(input) {
  return input.trim().replace(/^https?:\/\//i, '').split('/')[0];
}

// The arguments of a ping: an empty or 0 port is 443, an empty or 0 count 4;
// null for a blank host. Counts are sent as typed (the program caps them).
export function pingArgs(host, port, count) {
  const h = String(host ?? '').trim();
  if (!h) return null;
  return { host: h, port: Number(port) || 443, count: Number(count) || 4 };
}

const PUBLIC_PRESETS = [
  { label: 'Cloudflare DNS', host: '1.1.1.1' },
  { label: 'Google DNS', host: '8.8.8.8' },
  { label: 'GitHub', host: 'github.com' },
  { label: 'Google', host: 'google.com' },
];

const isLoopback = (host) => host === 'localhost' || host === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(host);

// The ping tab's ready-made targets. A program pointed at a platform on this
// computer (the stand-in) is being tried out or tested: it offers only this
// computer, the platform's own port first, so no click reaches out.
export function pingPresets(apiOrigin) {
  let url;
  try {
    url = new URL(apiOrigin);
  } catch {
    return PUBLIC_PRESETS;
  }
  if (!isLoopback(url.hostname)) return PUBLIC_PRESETS;
  const host = url.hostname.replace(/^\[|\]$/g, '');
  const port = Number(url.port) || (url.protocol === 'https:' ? 443 : 80);
  return [
    { label: 'Platform', host, port },
    { label: 'Bu bilgisayar', host: 'localhost' },
  ];
}

// The width of a ping bar in percent: 300 ms or more fills it.
export const barWidth = (ms) => Math.min(100, Number(ms) / 3);

// The part of a path after its last "/" or "\".
export const baseName = (path) => String(path).split(/[/\\]/).pop();

// The folder that holds a path: the path without its last "/" or "\" segment.
export const parentFolder = (path) => String(path).replace(/[/\\][^/\\]*$/, '');

const shown = (v) => (v === undefined || v === null || v === '' ? '-' : String(v));

// The label and value rows of an IP record.
export function ipRows(info) {
  const country = info.country_name ? `${info.country_name} (${shown(info.country_code)})` : '-';
  const hasPlace = info.latitude !== undefined && info.latitude !== null && info.latitude !== '';
  return [
    ['Şehir', shown(info.city)],
    ['Bölge', shown(info.region)],
    ['Ülke', country],
    ['ISP', shown(info.org)],
    ['ASN', shown(info.asn)],
    ['Posta', shown(info.postal)],
    ['Timezone', shown(info.timezone)],
    ['Koordinat', hasPlace ? `${info.latitude}, ${info.longitude}` : '-'],
  ];
}

// The save dialog of a new archive per format.
export function saveOptions(format) {
  const zip = format === 'zip';
  return {
    title: 'Arşivi kaydet',
    defaultPath: `arsiv.${format}`,
    filters: [zip ? { name: 'ZIP', extensions: ['zip'] } : { name: 'TAR.GZ', extensions: ['gz'] }],
  };
}

// The notice after an extraction of `count` entries.
export const extractedText = (count) => (Number(count) > 0 ? `${count} öğe çıkarıldı` : 'Çıkarıldı');
