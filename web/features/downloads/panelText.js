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
      return errorLine(task.error);
  }
}

const OS_ERROR = /\s*\(os error (\d+)\)$/;
const NO_SPACE = 28;

// A failure as the line says it: the system's Turkish description without its
// error number (the whole text stays in the line's tooltip); a full disk also
// says what to do.
export function errorLine(error) {
  if (!error) return 'Hata';
  const code = OS_ERROR.exec(error);
  if (!code) return error;
  if (Number(code[1]) === NO_SPACE) return 'Diskte yer kalmadı: yer açıp yeniden deneyin';
  return error.replace(OS_ERROR, '');
}

// Whether a failed task can run again: a file task still knows its source;
// saved bytes and folder tasks cannot.
export const canRetry = (task) => task.status === 'error' && !task.folder && Boolean(task.srcPath);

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
