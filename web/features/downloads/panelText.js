import { sizeText } from '../../core/format.js';
import { etaText } from './names.js';

// What the downloads panel writes for a task.

export const panelSize = (bytes) => sizeText(bytes, {});

export function percentOf(task) {
  return task.total > 0 ? Math.min(100, Math.round((task.loaded / task.total) * 100)) : 0;
}

export function statusLine(task) {
  switch (task.status) {
    case 'downloading': {
      const parts = [task.total > 0 ? `${percentOf(task)}%` : panelSize(task.loaded)];
      if (task.speed) parts.push(`${panelSize(task.speed)}/sn`);
      if (task.eta != null && etaText(task.eta)) parts.push(`~${etaText(task.eta)}`);
      return parts.join(' · ');
    }
    case 'paused':
      return `Duraklatıldı · ${percentOf(task)}%`;
    case 'done':
      return 'Tamamlandı · açmak için tıkla';
    default:
      return task.error || 'Hata';
  }
}

// The right-click menu of a task, in order; the last entry is the dangerous one.
export function menuOf(task, desktop) {
  const items = [];
  const done = task.status === 'done';
  if (done && task.path) items.push({ key: 'open', label: 'Aç', icon: 'pi pi-external-link' });
  if (done && desktop) items.push({ key: 'openDir', label: 'Klasörü Aç', icon: 'pi pi-folder-open' });
  if (task.status === 'downloading') items.push({ key: 'pause', label: 'Duraklat', icon: 'pi pi-pause' });
  if (task.status === 'paused' || (task.status === 'error' && !task.folder))
    items.push({ key: 'resume', label: 'Devam Et', icon: 'pi pi-play' });
  if (task.status === 'downloading' || task.status === 'paused')
    items.push({ key: 'cancel', label: 'İptal Et', icon: 'pi pi-times', danger: true });
  else if (done && desktop && task.path) items.push({ key: 'deleteFile', label: 'Dosyayı Sil', icon: 'pi pi-trash', danger: true });
  else items.push({ key: 'removeFromList', label: 'Listeden Sil', icon: 'pi pi-trash', danger: true });
  return items;
}
