import { bridgeConfig } from './native/bridge.js';

// Origins of the platform: inside the program the host's settings, on the
// web the build settings VITE_API_ORIGIN / VITE_WEB_ORIGIN.
const host = bridgeConfig();
const trim = (s) => String(s).replace(/\/+$/, '');

export const apiOrigin = trim(
  (host && host.apiOrigin) || import.meta.env.VITE_API_ORIGIN || 'https://api.mirola.app',
);
export const webOrigin = trim(
  (host && host.webOrigin) || import.meta.env.VITE_WEB_ORIGIN || 'https://mirola.app',
);
export const API_BASE = `${apiOrigin}/api`;

// The platform's support address, appended to take-down notices.
export const supportEmail = import.meta.env.VITE_SUPPORT_EMAIL || 'destek@mirola.app';

// The messaging bot that delivers note reminders: its handle and default link.
export const telegramBot = import.meta.env.VITE_TELEGRAM_BOT || 'MirolaNotBot';
export const telegramBotUrl = import.meta.env.VITE_TELEGRAM_BOT_URL || `https://t.me/${telegramBot}`;
