import { relativeTime, sizeText, trDate } from '../../core/format.js';

// Display helpers of the sync screens, shared with the storage screen's sync panel.

const WORDING = { now: 'şimdi', minutes: '{n} dk önce', hours: '{n} sa önce', days: '{n} gün önce' };

export const timeAgo = (value, now = Date.now()) => relativeTime(value, WORDING, now);
export const formatDateTime = (value) => trDate(value, 'medium');
export const formatSize = (bytes) => sizeText(bytes, { wholeBytes: true });

// Platform → primeicons class.
export const PLATFORM_ICONS = {
  windows: 'pi pi-microsoft',
  linux: 'pi pi-desktop',
  macos: 'pi pi-apple',
  android: 'pi pi-android',
  ios: 'pi pi-mobile',
  unknown: 'pi pi-question-circle',
};
export const platformIcon = (platform) => PLATFORM_ICONS[platform] || PLATFORM_ICONS.unknown;

// Icon of a content type (tree, history, conflict dialog).
export function contentIcon(type = '') {
  if (type.startsWith('image/')) return 'pi pi-image';
  if (type.startsWith('video/')) return 'pi pi-video';
  if (type.startsWith('audio/')) return 'pi pi-volume-up';
  if (type.includes('pdf')) return 'pi pi-file-pdf';
  if (type.startsWith('text/')) return 'pi pi-file-edit';
  if (/zip|rar|7z/.test(type)) return 'pi pi-box';
  return 'pi pi-file';
}
