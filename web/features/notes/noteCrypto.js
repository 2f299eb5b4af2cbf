// Notes encrypted in the page: "[ENC:v1]" + base64(salt 16 ‖ nonce 12 ‖
// AES-GCM ciphertext with its tag), the key from PBKDF2-HMAC-SHA-256 with
// 100,000 iterations over the UTF-8 password.
export const MARKER = '[ENC:v1]';
const ITERATIONS = 100000;
const SALT = 16;
const NONCE = 12;

export const isEncrypted = (content) => typeof content === 'string' && content.startsWith(MARKER);

async function keyOf(password, salt) {
  const material = await crypto.subtle.importKey('raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: ITERATIONS },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

export async function encryptNote(text, password) {
  const salt = crypto.getRandomValues(new Uint8Array(SALT));
  const nonce = crypto.getRandomValues(new Uint8Array(NONCE));
  const key = await keyOf(password, salt);
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce }, key, new TextEncoder().encode(text)));
  const all = new Uint8Array(SALT + NONCE + sealed.length);
  all.set(salt, 0);
  all.set(nonce, SALT);
  all.set(sealed, SALT + NONCE);
  return MARKER + toBase64(all);
}

// The plain text, or null when the content cannot be decrypted with the
// password; a content without the marker comes back unchanged.
export async function decryptNote(content, password) {
  if (!isEncrypted(content)) return content;
  try {
    const all = fromBase64(content.slice(MARKER.length));
    if (all.length < SALT + NONCE + 16) return null;
    const key = await keyOf(password, all.subarray(0, SALT));
    const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: all.subarray(SALT, SALT + NONCE) }, key, all.subarray(SALT + NONCE));
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  } catch {
    return null;
  }
}
