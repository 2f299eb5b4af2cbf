import { compareTr, sizeText } from '../../core/format.js';

// Pure rules of the clipboard pool's tab.

export const clipSize = (bytes) => sizeText(bytes, { wholeBytes: true });

export const TEXT_SHOWN = 400;
const SHORT = 80;
const same = (a, b) => String(a) === String(b);

// This device first, then by device name in Turkish order.
export function orderGroups(groups, thisId) {
  return [...groups].sort((a, b) => {
    const ta = thisId !== null && same(a.deviceId, thisId);
    const tb = thisId !== null && same(b.deviceId, thisId);
    if (ta !== tb) return ta ? -1 : 1;
    return compareTr(a.deviceName, b.deviceName);
  });
}

// One line of an item for a group header.
export function shortText(item) {
  if (!item) return '—';
  if (item.kind === 'text') {
    const line = String(item.text || '').split(/\r?\n/).find((l) => l.trim()) || '';
    return line.slice(0, SHORT);
  }
  if (item.kind === 'image') return item.fileName || 'görsel';
  return `${item.fileName || 'dosya'} · ${clipSize(item.size)}`;
}

// The text a row shows: the first 400 characters, "…" when there is more.
export function itemText(item) {
  const text = String(item.text || '');
  const cut = text.length > TEXT_SHOWN || item.textTruncated;
  return text.slice(0, TEXT_SHOWN) + (cut ? '…' : '');
}

// "Tüm cihazlardan oto al": "on", "some" or "off" for the other devices.
export function receiveAllState(otherIds, autoReceiveFrom) {
  const on = otherIds.filter((id) => autoReceiveFrom.some((x) => same(x, id)));
  if (otherIds.length && on.length === otherIds.length) return 'on';
  return on.length ? 'some' : 'off';
}

// A device's loaded items with a page joined, each id once.
export function joinPage(state, page) {
  const fresh = page.filter((i) => !state.ids.has(i.id));
  for (const i of fresh) state.ids.add(i.id);
  state.items.push(...fresh);
  state.more = page.length >= 50;
}
