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
