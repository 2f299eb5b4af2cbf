import { relativeTime, trDate } from '../core/format.js';

// Icons of notification entries by source, else by kind.
const KIND = {
  error: 'pi pi-times-circle',
  warning: 'pi pi-exclamation-triangle',
  success: 'pi pi-check-circle',
  info: 'pi pi-info-circle',
};
const TOAST = { assistant: 'pi pi-sparkles', chat: 'pi pi-comment', sync: 'pi pi-sync', reminder: 'pi pi-clock' };
const ROW = {
  ...TOAST,
  mail: 'pi pi-envelope',
  agent: 'pi pi-desktop',
  assistant_task: 'pi pi-clock',
  share: 'pi pi-share-alt',
  friend: 'pi pi-user-plus',
  dropbox: 'pi pi-inbox',
  abuse: 'pi pi-flag',
  usage: 'pi pi-chart-bar',
};

export const toastIcon = (e) => TOAST[e.source] || KIND[e.kind] || KIND.info;
export const rowIcon = (e) => ROW[e.source] || KIND[e.kind] || KIND.info;

// The age of an entry: "şimdi", "{n} dk", "{n} sa", else the day and month.
const AGE = { now: 'şimdi', minutes: '{n} dk', hours: '{n} sa', older: (d) => trDate(d, 'dayMonth') };
export const ageText = (at, now = Date.now()) => relativeTime(at, AGE, now);
