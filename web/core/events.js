// Window events by which loosely coupled parts of the page talk; the detail
// travels in event.detail.
export const WINDOW_EVENTS = Object.freeze({
  apiReach: 'api:reach',
  auth401: 'auth:401',
  assistantOpen: 'assistant:open',
  assistantTasksChanged: 'assistant:tasks-changed',
  agentJobsChanged: 'agent:jobs-changed',
  clipEvent: 'clip:event',
  syncRefresh: 'sync:refresh',
  mailReceived: 'mail:received',
  dropboxReceived: 'dropbox:received',
  fileshareUploaded: 'fileshare:uploaded',
  storageUploaded: 'storage:uploaded',
});

export function emitWindowEvent(name, detail) {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}
