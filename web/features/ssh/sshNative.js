import { invoke, listen } from '../../core/native/bridge.js';
import { openDialog } from '../../core/native/dialog.js';
import { mkdir } from '../../core/native/fs.js';
import { openPath, openUrl } from '../../core/native/opener.js';
import { dirname, join, resolveDirectory } from '../../core/native/path.js';
import { useNativeEvent } from '../../core/listeners.js';
import { takeOpenSessions } from '../../core/openSessions.js';
import { numberOr } from './sshApi.js';

// The SSH area's native side: terminal sessions and their two events, the
// SFTP commands, and the files, dialogs and links its screens use.

const orNull = (text) => text || null;
const login = (spec) => ({
  host: spec.host,
  port: numberOr(spec.port, 22),
  username: spec.username,
  password: orNull(spec.password),
  privateKey: orNull(spec.privateKey),
});

export const sshConnect = (sessionId, spec, cols, rows) => invoke('ssh_connect', { sessionId, ...login(spec), cols, rows });
export const sshWrite = (sessionId, data) => invoke('ssh_write', { sessionId, data });
export const sshResize = (sessionId, cols, rows) => invoke('ssh_resize', { sessionId, cols, rows });
export const sshClose = (sessionId) => invoke('ssh_close', { sessionId });
export const readKeyFile = (path) => invoke('ssh_read_key_file', { path });

// ack(bytes) tells the session that `bytes` more of its output are written on
// the screen; the program stops reading a server that is too far ahead. One
// ssh_ack is in flight at a time, carrying all that was written meanwhile.
export function outputAcker(sessionId) {
  let owed = 0;
  let sending = false;
  const send = () => {
    if (sending || !owed) return;
    const bytes = owed;
    owed = 0;
    sending = true;
    invoke('ssh_ack', { sessionId, bytes })
      .catch(() => {})
      .finally(() => {
        sending = false;
        send();
      });
  };
  return (bytes) => {
    owed += bytes;
    send();
  };
}

// handler({session_id, offset, data: [byte…]}) for the life of the calling scope;
// resolves once the listener is in place.
export const useSshOutput = (handler) => useNativeEvent('ssh://output', handler);
// handler(sessionId) when a session has ended.
export const useSshClosed = (handler) => useNativeEvent('ssh://closed', handler);

// handler({sessionId, direction, remotePath, localPath, error}) at the end of
// every SFTP download and upload, for the page's life; resolves once in place.
export const onTransferEnded = (handler) => listen('sftp://transfer_ended', handler);

// What the program still has open of this area from an earlier page:
// {terminals, sftp, transfers} (see core/openSessions.js), once per page.
export const takeOpenSshSessions = () => takeOpenSessions('terminals', 'sftp', 'transfers');

// The id of the SFTP panel's session over the terminal session `sessionId`,
// by which a page loaded again finds the panel's pane.
export const sftpSessionOf = (sessionId) => `${sessionId}:sftp`;

// The SFTP commands of one panel's session.
export function sftpApi(sessionId) {
  const call = (cmd, args = {}) => invoke(cmd, { sessionId, ...args });
  return {
    connect: (spec) => call('sftp_connect', login(spec)),
    realpath: (path) => call('sftp_realpath', { path }),
    list: (path) => call('sftp_list', { path }),
    download: (remotePath, localPath) => call('sftp_download', { remotePath, localPath }),
    upload: (localPath, remotePath) => call('sftp_upload', { localPath, remotePath }),
    mkdir: (path) => call('sftp_mkdir', { path }),
    remove: (path, isDir) => call('sftp_remove', { path, isDir }),
    rename: (from, to) => call('sftp_rename', { from, to }),
    close: () => call('sftp_close'),
  };
}

export const chooseKeyFile = () => openDialog({ title: 'Özel anahtar dosyası (id_ed25519, id_rsa, .pem)' });

// The chosen files as a list (empty when the user chose none).
export async function chooseUploads() {
  const answer = await openDialog({ title: 'Yüklenecek dosyalar', multiple: true });
  if (!answer) return [];
  return Array.isArray(answer) ? answer : [answer];
}

// "omnidesk" in the user's downloads folder, created when missing.
export async function downloadFolder() {
  const folder = await join(await resolveDirectory('download'), 'omnidesk');
  await mkdir(folder, { recursive: true }).catch(() => {});
  return folder;
}

export const joinPath = (...parts) => join(...parts);
export const openLocalFile = (path) => openPath(path);
export const openLocalFolder = async (path) => openPath(await dirname(path));

// Opens a link of the terminal's output in the browser, http(s) links only.
export function openWebLink(uri) {
  if (!/^https?:\/\//i.test(uri)) return Promise.resolve();
  return openUrl(uri);
}

export { errorText } from '../../core/native/bridge.js';
