'use strict';
// Time-based one-time codes for the stand-in's two-step sign-in: base32
// secrets and six-digit HMAC-SHA1 codes over 30-second steps, with one step
// of clock drift allowed either way.
const crypto = require('crypto');

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

function base32(bytes) {
  let bits = '';
  for (const b of bytes) bits += b.toString(2).padStart(8, '0');
  let out = '';
  for (let i = 0; i < bits.length; i += 5) out += ALPHABET[parseInt(bits.slice(i, i + 5).padEnd(5, '0'), 2)];
  return out;
}

function unbase32(text) {
  let bits = '';
  for (const c of text.replace(/[\s=]/g, '').toUpperCase()) {
    const v = ALPHABET.indexOf(c);
    if (v < 0) throw new Error(`not base32: ${c}`);
    bits += v.toString(2).padStart(5, '0');
  }
  const bytes = [];
  for (let i = 0; i + 8 <= bits.length; i += 8) bytes.push(parseInt(bits.slice(i, i + 8), 2));
  return Buffer.from(bytes);
}

const newSecret = () => base32(crypto.randomBytes(20));

function totp(secret, time = Date.now()) {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(time / 30000)));
  const mac = crypto.createHmac('sha1', unbase32(secret)).update(counter).digest();
  const at = mac[mac.length - 1] & 0xf;
  return String((mac.readUInt32BE(at) & 0x7fffffff) % 1000000).padStart(6, '0');
}

const totpValid = (secret, code, time = Date.now()) =>
  [-1, 0, 1].some((step) => totp(secret, time + step * 30000) === String(code || '').replace(/\s/g, ''));

// An account's second factor is either a fixed code (the seeded ayse) or
// {secret, recovery} once the user turned it on; a recovery code works once.
function secondFactorOk(account, code, { recovery = true } = {}) {
  const f = account.twoFactor;
  if (typeof f === 'string') return code === f;
  if (!f) return false;
  if (totpValid(f.secret, code)) return true;
  const at = recovery ? f.recovery.indexOf(String(code || '').trim().toUpperCase()) : -1;
  if (at < 0) return false;
  f.recovery.splice(at, 1);
  return true;
}

module.exports = { base32, unbase32, newSecret, totp, totpValid, secondFactorOk };
