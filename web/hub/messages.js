import { emitWindowEvent, WINDOW_EVENTS } from '../core/events.js';
import { checkForUpdate } from '../core/updater.js';
import { useModulesStore } from '../shell/modules.js';
import { useFriendsStore } from '../features/friends/store.js';
import { useAssistantStore } from '../features/assistant/store.js';
import { syncApi, syncEngineStart } from '../features/sync/syncApi.js';
import { useNotificationsStore } from '../core/notifications.js';
import { typeInfo } from '../core/notificationTypes.js';
import { clipboardAdded, relayAgentJob } from './relays.js';

// What the page does with each message of the notification hub. A handler
// gets the payload and the connection's token.

const notices = () => useNotificationsStore();
const notice = (entry) => notices().add(entry);
const fallback = (type, entry) => notices().expect(type, entry);
const friends = () => useFriendsStore();

// The time of an entry built from a push: its timestamp when that is a text
// that parses, else now.
export function timeOf(timestamp) {
  const t = typeof timestamp === 'string' ? Date.parse(timestamp) : NaN;
  return Number.isFinite(t) ? t : Date.now();
}

const pull = () => syncApi.pullNow();


async function mirrorsChanged(p) {
  try {
    if (p.mirrors != null && (await syncApi.isSetUp())) {
      const me = (await syncApi.devices()).find((d) => d.isThis);
      if (me && String(p.deviceId) === String(me.id) && (await syncApi.applyServerMirrors(p.mirrors)) === true) {
        notice({
          kind: 'info',
          title: 'Senkron',
          message: 'Bu cihazın aynaları başka cihazdan güncellendi; indirme başladı.',
          source: 'sync',
          path: '/storage/sync',
        });
      }
    }
  } catch {
    return;
  }
  emitWindowEvent(WINDOW_EVENTS.syncRefresh);
}

function taskRun(p) {
  const pending = Number(p.pendingCount) || 0;
  let kind = 'success';
  if (p.status === 'error') kind = 'error';
  else if (pending) kind = 'warning';
  const summary = p.summary ? String(p.summary).slice(0, 160) : p.status === 'error' ? 'Hata ile bitti' : 'Tamamlandı';
  fallback('assistant_task', {
    kind,
    title: `Görev: ${p.title || `#${p.taskId}`}`,
    message: pending ? `${summary} · ${pending} işlem onayını bekliyor` : summary,
    source: 'assistant_task',
    path: '/assistant?tab=tasks',
  });
  emitWindowEvent(WINDOW_EVENTS.assistantTasksChanged, p);
}

const SERVER_EVENTS = {
  dropbox_received: WINDOW_EVENTS.dropboxReceived,
  assistant_task: WINDOW_EVENTS.assistantTasksChanged,
};

function serverNotification(p) {
  if (p.id != null) {
    notices().addServer({ id: p.id, type: p.type, title: p.title, message: p.message, timestamp: p.timestamp });
  } else {
    notice({
      kind: typeInfo(p.type).kind,
      title: p.title || 'Bildirim',
      message: p.message || '',
      source: 'system',
      at: timeOf(p.timestamp),
    });
  }
  if (SERVER_EVENTS[p.type]) emitWindowEvent(SERVER_EVENTS[p.type], p);
}

function mailReceived(p) {
  if (p.spam === true) return;
  const sender = p.fromName || p.from || 'Yeni mail';
  const subject = p.subject || '';
  const box = '/server/mail?box=mirola';
  const msg = p.messageId ? `&msg=${encodeURIComponent(p.messageId)}` : '';
  const path = `${box}${msg}&s=${encodeURIComponent(subject)}`;
  if (p.messageId) notices().linkMail(sender, subject, p.messageId, path);
  emitWindowEvent(WINDOW_EVENTS.mailReceived, p);
  fallback('mail_received', { kind: 'info', title: sender, message: subject || '(konu yok)', source: 'mail', path });
}

function friendRequest(p) {
  const at = timeOf(p.timestamp);
  if (p.requestId != null && p.senderId != null) {
    friends().onFriendRequest({
      id: p.requestId,
      senderId: p.senderId,
      senderUsername: p.senderUsername || '',
      senderAvatarFileId: p.senderAvatarFileId,
      senderBadge: p.senderBadge,
      createdAt: new Date(at).toISOString(),
    });
  }
  fallback('friend_request', {
    kind: 'info',
    title: 'Arkadaşlık isteği',
    message: `${p.senderUsername || ''} size arkadaşlık isteği gönderdi`,
    source: 'friend',
    at,
  });
}

function chatText(p) {
  if (p.messageType === 'text') return p.content;
  if (p.messageType === 'image') return '📷 Fotoğraf';
  return `📎 ${p.fileName || 'Dosya'}`;
}

function chatMessage(p) {
  if (friends().onMessage(p) !== true) return;
  fallback('chat_message', { kind: 'info', title: p.senderUsername, message: chatText(p), source: 'chat' });
}

const withField = (field, act) => (p) => {
  if (p[field] != null) act(p[field]);
};

export const MESSAGES = {
  SyncChanged: pull,
  SyncConflict: (p) => {
    pull();
    fallback('sync_conflict', {
      kind: 'warning',
      title: 'Senkron çakışması',
      message: `${p.path || 'Bir dosya'} iki cihazda aynı anda değişti. Senkronizasyon → Çakışmalar`,
      source: 'sync',
      path: '/storage/sync',
    });
  },
  SyncDeviceAdded: (p) =>
    notice({
      kind: 'info',
      title: 'Yeni cihaz',
      message: `${p.name || 'Bir cihaz'} senkrona eklendi. Aynalamak için Senkronizasyon'a bak.`,
      source: 'sync',
      path: '/storage/sync',
    }),
  SyncDeviceRevoked: pull,
  SyncRootsChanged: pull,
  SyncMirrorsChanged: mirrorsChanged,
  SyncIgnoreChanged: () => syncEngineStart(),
  SyncShareAdded: (p) =>
    fallback('sync_share_added', {
      kind: 'info',
      title: 'Senkron paylaşımı',
      message: `${p.ownerUsername || 'Bir arkadaşın'} seninle senkron paylaştı: ${p.path || ''}`,
      source: 'sync',
      path: '/storage/sync',
    }),
  ClipboardAdded: clipboardAdded,
  ClipboardRemoved: (payload) => emitWindowEvent(WINDOW_EVENTS.clipEvent, { type: 'removed', payload }),
  AssistantTaskRun: taskRun,
  AgentProgress: (p) => useAssistantStore().onProgress(p.key || ''),
  AppUpdateAvailable: () => checkForUpdate(),
  ModulesChanged: (p) => useModulesStore().applyPushed(p),
  ReceiveNotification: serverNotification,
  MailReceived: mailReceived,
  ReceiveToast: (p) =>
    notice({ kind: typeInfo(p.type).kind, title: 'Bildirim', message: p.message || '', source: 'system', at: timeOf(p.timestamp) }),
  ReceiveReminder: (p) =>
    fallback('reminder', {
      kind: 'warning',
      title: p.noteTitle ? `Hatırlatıcı: ${p.noteTitle}` : 'Hatırlatıcı',
      message: p.message || '',
      source: 'reminder',
      path: '/storage/notes',
      at: timeOf(p.timestamp),
    }),
  ReceiveServiceReminder: (p) =>
    notice({
      kind: 'warning',
      title: `Servis hatırlatıcı (${p.serviceType || 'servis'})`,
      message: p.message || '',
      source: 'reminder',
      at: timeOf(p.timestamp),
    }),
  ReceiveFileShare: (p) =>
    fallback('file_share', {
      kind: 'info',
      title: 'Yeni paylaşım',
      message: `${p.ownerUsername || ''} sizinle bir ${p.itemType === 'file' ? 'dosya' : 'klasör'} paylaştı: ${p.itemName || ''}`,
      source: 'share',
      path: '/storage/shared',
      at: timeOf(p.timestamp),
    }),
  ReceiveSharedFolderUpdate: (p) =>
    notice({
      kind: 'info',
      title: 'Paylaşılan klasör',
      message: `${p.actionByUsername || ''} bir dosya ${p.action === 'add' ? 'ekledi' : 'sildi'}: ${p.fileName || ''}`,
      source: 'share',
      path: '/storage/shared',
    }),
  ReceiveFriendRequest: friendRequest,
  FriendRequestAccepted: (p) => {
    friends().onFriendAccepted();
    fallback('friend_accepted', {
      kind: 'success',
      title: 'Arkadaşlık',
      message: `${p.friendUsername || ''} isteğinizi kabul etti`,
      source: 'friend',
      at: timeOf(p.timestamp),
    });
  },
  FriendRequestRejected: () => friends().refreshRequests(),
  FriendRemoved: withField('removedByUserId', (id) => friends().onFriendRemoved(id)),
  ReceiveChatMessage: chatMessage,
  MessagesRead: withField('readByUserId', (id) => friends().onRead(id)),
  UserTyping: withField('userId', (id) => friends().onTyping(id)),
  UserUpdated: withField('badge', (badge) =>
    notice({ kind: 'success', title: 'Profil', message: `Rozetiniz güncellendi: ${badge}`, source: 'system' }),
  ),
  DeviceAgentJob: (job, { token }) => relayAgentJob(job, token),
};
