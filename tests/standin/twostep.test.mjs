// Two-step sign-in: codes from the set-up secret, asked at the next login,
// recovery codes that work once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { startStandin } from './support.mjs';

const { base32, totp } = createRequire(import.meta.url)('./lib/totp.js');

let s;
before(async () => { s = await startStandin(); });
after(() => s.stop());

test('the codes match the published SHA-1 vectors', () => {
  const secret = base32(Buffer.from('12345678901234567890'));
  assert.equal(secret, 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ');
  for (const [seconds, code] of [[59, '287082'], [1111111109, '081804'], [1234567890, '005924'], [20000000000, '353130']]) {
    assert.equal(totp(secret, seconds * 1000), code, String(seconds));
  }
});

test('set-up, enable, the login asks for a code, a recovery code works once, then off', async () => {
  const token = await s.login('demo', 'demo-pass');
  const setup = (await s.call('POST', '/api/auth/2fa/setup', { token })).json;
  assert.match(setup.otpauthUrl, new RegExp(`^otpauth://totp/.*secret=${setup.secret}`));
  assert.equal((await s.call('POST', '/api/auth/2fa/enable', { token, body: { code: '000000' } })).status, 400);
  const on = await s.call('POST', '/api/auth/2fa/enable', { token, body: { code: totp(setup.secret) } });
  assert.equal(on.json.recoveryCodes.length, 10);
  assert.equal(new Set(on.json.recoveryCodes).size, 10);
  assert.deepEqual((await s.call('GET', '/api/auth/2fa', { token })).json, { enabled: true, recoveryCodesLeft: 10 });

  const login = async () => (await s.call('POST', '/api/auth/login', { body: { username: 'demo', password: 'demo-pass' } })).json;
  const verify = async (code) => s.call('POST', '/api/auth/2fa/verify', { body: { pendingToken: (await login()).pendingToken, code } });
  assert.equal((await login()).requiresTwoFactor, true);
  assert.equal((await verify('000000')).status, 400);
  assert.ok((await verify(totp(setup.secret))).json.token);
  const recovery = on.json.recoveryCodes[0];
  assert.ok((await verify(recovery)).json.token);
  assert.equal((await verify(recovery)).status, 400);
  assert.equal((await s.call('GET', '/api/auth/2fa', { token })).json.recoveryCodesLeft, 9);

  // New codes need the app's code, not a recovery one.
  const regen = (code) => s.call('POST', '/api/auth/2fa/recovery-codes', { token, body: { code } });
  assert.equal((await regen(on.json.recoveryCodes[1])).status, 400);
  const fresh = (await regen(totp(setup.secret))).json.recoveryCodes;
  assert.equal((await verify(on.json.recoveryCodes[1])).status, 400);
  assert.ok((await verify(fresh[0])).json.token);

  const off = (password, code) => s.call('POST', '/api/auth/2fa/disable', { token, body: { password, code } });
  assert.equal((await off('yanlis', totp(setup.secret))).status, 400);
  assert.equal((await off('demo-pass', totp(setup.secret))).status, 200);
  assert.ok((await login()).token);
  assert.deepEqual((await s.call('GET', '/api/auth/2fa', { token })).json, { enabled: false });
});
