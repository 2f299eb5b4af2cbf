import { useAuthStore } from '../auth/store.js';
import { emitWindowEvent, WINDOW_EVENTS } from '../core/events.js';
import { sizeText } from '../core/format.js';
import { isNativeShell } from '../core/platform.js';
import { useJobsStore } from '../core/jobs.js';
import { useNotificationsStore } from '../core/notifications.js';
import { hubNative, onDesktop, onHubEvent } from './hubNative.js';

// The relays between the hub and the native side: device-agent jobs and
// clipboard items.

// A job from the hub runs only when it came over a connection built with the
// token of the user signed in now; the caller has already checked that the
// connection is the current one.
export async function relayAgentJob(job, connectionToken) {
  if (!connectionToken || connectionToken !== useAuthStore().token) return;
  if (!(await onDesktop())) return;
  try {
    await hubNative.runJob(job);
  } catch (e) {
    console.warn('agent_run_job', e);
  }
}

let agentListener = false;

function onAgentJob(p) {
  const jobs = useJobsStore();
  const id = `agent-${p.jobId}`;
  if (p.status === 'running') {
    jobs.start({ id, label: p.label, path: '/profile?tab=agent', icon: 'pi pi-sparkles' });
  } else {
    jobs.finish(id, p.status === 'error' ? 'error' : 'done', p.error);
  }
  emitWindowEvent(WINDOW_EVENTS.agentJobsChanged);
}

export async function installAgentJobListener() {
  if (agentListener || !(await onDesktop()) || agentListener) return;
  agentListener = true;
  await onHubEvent('agent:job', onAgentJob);
}

const clipWhat = (p) => {
  if (p.kind === 'text') return String(p.text || '').slice(0, 80);
  return p.fileName || p.kind;
};

export async function clipboardAdded(payload) {
  emitWindowEvent(WINDOW_EVENTS.clipEvent, { type: 'added', payload });
  if (!isNativeShell) return;
  try {
    if ((await hubNative.clipReceived(payload)) !== true) return;
    useNotificationsStore().add({
      kind: 'info',
      title: 'Pano',
      message: `${payload.deviceName || 'Başka cihaz'}: ${clipWhat(payload)} panona alındı`,
      source: 'sync',
    });
  } catch {
    // the item stays in the pool
  }
}

const SKIP_WHAT = { text: 'Metin', image: 'Görsel' };

function skipReason(p) {
  if (p.limitMb === 0) return 'bu tür için oto gönder kapalı';
  if (p.kind === 'text') return '256 KB sınırını aşıyor';
  return `${sizeText(p.size, { largest: 'MB' })}, sınır ${p.limitMb} MB`;
}

// The notice for a skipped clipboard item, or none when it repeats the last
// skip (the watcher reports the same skip every second).
export function clipSkipNotice(p, lastKey) {
  const key = [p.kind, p.size, p.name ?? ''].join(':');
  if (key === lastKey) return { key, notice: null };
  const what = SKIP_WHAT[p.kind] || p.name || 'Dosya';
  return {
    key,
    notice: {
      kind: 'info',
      title: 'Pano: gönderilmedi',
      message: `${what} havuza gönderilmedi (${skipReason(p)}). Senkron → Pano → ayarlar`,
      source: 'sync',
      path: '/storage/sync?tab=clipboard',
    },
  };
}

let lastSkip = '';

export async function installClipSkipNotice() {
  if (!isNativeShell) return;
  await onHubEvent('clip:skipped', (p) => {
    const { key, notice } = clipSkipNotice(p, lastSkip);
    lastSkip = key;
    if (notice) useNotificationsStore().add(notice);
  });
}
