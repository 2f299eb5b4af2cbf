import { supportEmail } from './config.js';

// What the page derives from each platform notification type.
const TYPES = {
  mail_received: { source: 'mail', kind: 'info' },
  reminder: { source: 'reminder', path: '/storage/notes', kind: 'warning', title: 'Hatırlatıcı' },
  friend_request: { source: 'friend', kind: 'info', title: 'Arkadaşlık isteği' },
  friend_accepted: { source: 'friend', kind: 'success', title: 'Arkadaşlık' },
  file_share: { source: 'share', path: '/storage/shared', kind: 'info', title: 'Yeni paylaşım' },
  chat_message: { source: 'chat', kind: 'info' },
  sync_conflict: { source: 'sync', path: '/storage/sync?tab=conflicts', kind: 'warning', title: 'Senkron çakışması' },
  sync_share_added: { source: 'sync', path: '/storage/sync?tab=shares', kind: 'info', title: 'Senkron paylaşımı' },
  sync_share_removed: {
    source: 'sync',
    path: '/storage/sync?tab=shares',
    kind: 'info',
    title: 'Senkron paylaşımı kaldırıldı',
  },
  assistant_task: { source: 'assistant_task', path: '/assistant?tab=tasks', kind: 'info' },
  dropbox_received: {
    source: 'dropbox',
    path: '/sharing/files?tab=dropbox',
    kind: 'success',
    title: 'Yükleme kutusuna dosya geldi',
  },
  abuse_takedown: { source: 'abuse', path: '/storage', kind: 'error', title: 'İçerik kaldırıldı' },
  abuse_report: { source: 'abuse', kind: 'warning', title: 'Yeni şikâyet' },
  usage_report: { source: 'usage', path: '/profile?tab=usage', kind: 'info', title: 'Aylık kullanım özeti' },
  device_agent_job: { source: 'agent', path: '/profile?tab=agent', kind: 'info', title: 'Asistan cihaz işi' },
};

export function typeInfo(type) {
  if (TYPES[type]) return TYPES[type];
  return { source: 'system', kind: ['success', 'warning', 'error'].includes(type) ? type : 'info' };
}

function parseTime(text) {
  const t = text ? Date.parse(text) : NaN;
  return Number.isFinite(t) ? t : Date.now();
}

// Maps a platform notification to an entry of the notification centre;
// mailLinks maps "{sender}|{subject}" to a mail's message id.
export function mapServerNotification(n, mailLinks) {
  const info = typeInfo(n.type);
  const title = n.title || info.title || 'Bildirim';
  let message = n.message || '';
  if (n.type === 'abuse_takedown' && !message.includes(supportEmail)) {
    message = `${message}${message ? ' ' : ''}İtiraz için: ${supportEmail}`;
  }
  let path = info.path;
  if (n.type === 'mail_received') {
    const msgId = mailLinks.get(`${title}|${message}`);
    path = `/server/mail?box=mirola${msgId ? `&msg=${encodeURIComponent(msgId)}` : ''}&s=${encodeURIComponent(message)}`;
  }
  return {
    id: `s${n.id}`,
    serverId: n.id,
    type: n.type,
    kind: info.kind,
    title,
    message,
    source: info.source,
    path,
    at: parseTime(n.createdAt || n.timestamp),
    read: Boolean(n.readAt),
  };
}
