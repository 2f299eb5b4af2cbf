// Field checks and small decisions of the account pages.

export const AVATAR_MAX = 5242880;
const AVATAR_TYPES = ['image/png', 'image/jpeg', 'image/jpg', 'image/gif', 'image/webp'];
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function usernameError(name) {
  return String(name || '').trim().length < 3 ? 'Kullanıcı adı en az 3 karakter' : '';
}

export function avatarError(file) {
  if (!AVATAR_TYPES.includes(String(file.type || '').toLowerCase())) {
    return 'Avatar yalnız PNG, JPG, WEBP ya da GIF olabilir';
  }
  return file.size > AVATAR_MAX ? 'Avatar en fazla 5 MB olabilir' : '';
}

export const emailValid = (text) => EMAIL.test(String(text || ''));

// The code as typed with its white space removed, or '' when too short.
export function enableCode(text) {
  const code = String(text || '').replace(/\s+/g, '');
  return code.length >= 6 ? code : '';
}

export function passwordError(next, repeat) {
  if (next.length < 8) return 'Yeni şifre en az 8 karakter';
  return next === repeat ? '' : 'Yeni şifreler eşleşmiyor';
}

// The account deletion's checks: an error text, or the body's two values.
export function deletion(password, code, twoFactorOn) {
  if (!password) return { error: 'Şifreni gir' };
  if (!twoFactorOn) return { password };
  const c = String(code || '').trim();
  return c.length < 6 ? { error: 'Doğrulama kodunu gir' } : { password, code: c };
}

// The edit copy of a loaded profile: missing bio empty, missing flags on.
export function editCopy(p = {}) {
  const flag = (v) => v !== false;
  return {
    username: p.username || '',
    bio: p.bio || '',
    isProfilePublic: flag(p.isProfilePublic),
    allowGroupInvites: flag(p.allowGroupInvites),
    allowWorkspaceInvites: flag(p.allowWorkspaceInvites),
  };
}

export function isDirty(loaded, edit) {
  const base = editCopy(loaded || {});
  return Object.keys(base).some((k) => base[k] !== edit[k]);
}

// The tab the query opens; `agentOffered` says whether the agent tab exists.
// Other values keep `current` (the profile tab at first).
export function tabFromQuery(tab, agentOffered, current = 'profile') {
  if (tab === 'usage') return 'usage';
  if (tab === 'agent') return agentOffered ? 'agent' : 'profile';
  return current;
}

export const sameUser = (a, b) => Boolean(a) && Boolean(b) && String(a).toLowerCase() === String(b).toLowerCase();
