// Quick-connect presets of the connect form: a hosted custom-domain service
// (one host for IMAP and SMTP, the sender address on its domain), then public
// mail providers.
export const MAIL_PRESETS = [
  { id: 'domain', label: 'Mirola Alan Adı', host: 'mail.mirola.app', port: 993, smtpHost: 'mail.mirola.app', smtpPort: 465, separateSender: true, domain: 'mirola.app' },
  { id: 'gmail', label: 'Gmail', host: 'imap.gmail.com', port: 993, smtpHost: 'smtp.gmail.com', smtpPort: 587, separateSender: false, domain: '' },
  { id: 'outlook', label: 'Outlook', host: 'outlook.office365.com', port: 993, smtpHost: 'smtp.office365.com', smtpPort: 587, separateSender: false, domain: '' },
  { id: 'yahoo', label: 'Yahoo', host: 'imap.mail.yahoo.com', port: 993, smtpHost: 'smtp.mail.yahoo.com', smtpPort: 587, separateSender: false, domain: '' },
  { id: 'yandex', label: 'Yandex', host: 'imap.yandex.com', port: 993, smtpHost: 'smtp.yandex.com', smtpPort: 587, separateSender: false, domain: '' },
  { id: 'icloud', label: 'iCloud', host: 'imap.mail.me.com', port: 993, smtpHost: 'smtp.mail.me.com', smtpPort: 587, separateSender: false, domain: '' },
];

export const defaultPort = (type, ssl) => (type === 'pop3' ? (ssl ? 995 : 110) : ssl ? 993 : 143);

export const emptyConnectForm = () => ({
  type: 'imap', host: '', port: 993, username: '', email: '', password: '', useSsl: true,
  smtpHost: '', smtpPort: 587, separateSender: false, domain: '',
});

export function applyPreset(form, preset) {
  Object.assign(form, {
    host: preset.host, port: preset.port, smtpHost: preset.smtpHost, smtpPort: preset.smtpPort,
    type: 'imap', useSsl: true, separateSender: preset.separateSender, domain: preset.domain || '', email: '',
  });
}

// The sender address of the form, or an error text.
export function senderOf(form) {
  let email = form.email.trim();
  if (form.separateSender && !email && form.domain) email = `${form.username.trim()}@${form.domain}`;
  if (form.separateSender && (!email || !email.includes('@'))) return { error: 'Gönderen e-posta gerekli' };
  return { email };
}
