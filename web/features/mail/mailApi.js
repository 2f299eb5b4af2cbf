import { apiClient } from '../../core/api.js';

// The platform's mail calls (it does the IMAP, POP3 and SMTP work; the page
// works with the mail sessions it opens). Each answers the API client's
// result record. Ids and folder names stand in a path or query as one
// encoded segment, also when they hold "/".

const seg = encodeURIComponent;
const withText = (body, key, value) => (value ? { ...body, [key]: value } : body);

export const mailApi = {
  mailbox: () => apiClient.get('/mailbox'),
  createMailbox: () => apiClient.post('/mailbox', {}),
  resetMailboxPassword: () => apiClient.post('/mailbox/reset-password', {}),
  sessions: () => apiClient.get('/mail/sessions'),
  savedAccounts: () => apiClient.get('/mail/saved-accounts'),
  connect({ type, host, port, username, email, password, useSsl, smtpHost, smtpPort }) {
    let body = { type: type === 'pop3' || type === 1 ? 1 : 0, host, port: Number(port), username };
    body = withText(body, 'email', email);
    body = { ...body, password, useSsl: Boolean(useSsl) };
    body = withText(body, 'smtpHost', smtpHost);
    return apiClient.post('/mail/connect', { ...body, smtpPort: Number(smtpPort) });
  },
  connectSaved: (savedAccountId) => apiClient.post(`/mail/connect-saved/${seg(savedAccountId)}`),
  deleteSaved: (savedAccountId) => apiClient.del(`/mail/saved-accounts/${seg(savedAccountId)}`),
  disconnect: (sessionId) => apiClient.del(`/mail/disconnect/${seg(sessionId)}`),
  folders: (sessionId) => apiClient.get(`/mail/folders/${seg(sessionId)}`),
  messages: (sessionId, folder, page = 1, pageSize = 50) =>
    apiClient.get(`/mail/messages/${seg(sessionId)}?folder=${seg(folder)}&page=${seg(page)}&pageSize=${seg(pageSize)}`),
  message: (sessionId, folder, uniqueId) => apiClient.get(`/mail/message/${seg(sessionId)}/${seg(folder)}/${seg(uniqueId)}`),
  send: (sessionId, { to, cc, subject, body, isHtml }) =>
    apiClient.post(`/mail/send/${seg(sessionId)}`, { ...withText({ to }, 'cc', cc), subject, body, isHtml: Boolean(isHtml) }),
  remove: (sessionId, folder, uniqueId) => apiClient.del(`/mail/message/${seg(sessionId)}/${seg(folder)}/${seg(uniqueId)}`),
};

// The list an answer carries (the platform answers lists as arrays).
export const listOf = (r) => (r && r.ok && Array.isArray(r.data) ? r.data : []);

// The managed mailbox among the saved accounts: the first marked one.
export const managedAccountOf = (accounts) => accounts.find((a) => a.isManaged) || null;

const lower = (s) => String(s || '').toLowerCase();
export const sameEmail = (a, b) => Boolean(a) && lower(a) === lower(b);
