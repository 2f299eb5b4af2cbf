import { badgeLabels } from '../../core/badges.js';

// The id of a new room: the name trimmed, lower-cased, every run of white space one "-".
export const roomIdOf = (name) => String(name).trim().toLowerCase().replace(/\s+/g, '-');

// The voice server's host from its build setting: a URL's host name, else the text itself.
export function hostOf(setting) {
  try {
    return new URL(setting).hostname || setting;
  } catch {
    return setting;
  }
}

export const sameUser = (a, b) => a !== null && a !== undefined && String(a) === String(b);

// Whether this user's microphone is on and above the noise floor.
export const micActive = ({ muted, micLevel }) => !muted && micLevel > 0.008;

// Whether a user is speaking: the native flag or the room list says so, or,
// for this user, an active microphone.
export function isSpeaking(user, voice) {
  if (voice.speaking[String(user.userId)] || user.isSpeaking) return true;
  return sameUser(user.userId, voice.myUserId) && micActive(voice);
}

// The width of the level meter in percent.
export const meterPercent = (level) => Math.min(100, Math.round((Number(level) || 0) * 600));

export const isRttBad = (ms) => ms > 150;
export const isFull = (room) => room.userCount >= room.maxUsers;

// The label under a member's name: only the known badges have one.
export const badgeText = (badge) => (Object.hasOwn(badgeLabels, badge ?? '') ? badgeLabels[badge] : '');

// The first letter of a name in upper case, shown in place of a missing avatar.
export const initialOf = (name) => (String(name || '?').trim()[0] || '?').toLocaleUpperCase('tr-TR');
