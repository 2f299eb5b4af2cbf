import { invoke } from '../../core/native/bridge.js';
import { numberOr } from '../ssh/sshApi.js';

// The Redis area's native side: the commands of one session.

export { errorText } from '../../core/native/bridge.js';

// The commands of the session `sessionId`; every call carries it.
export function redisApi(sessionId) {
  const call = (cmd, args = {}) => invoke(cmd, { sessionId, ...args });
  return {
    connect: (spec) =>
      call('redis_connect', {
        host: spec.host,
        port: numberOr(spec.port, 6379),
        username: spec.username || null,
        password: spec.password || null,
        db: numberOr(spec.db, 0),
        cluster: Boolean(spec.cluster),
        nodes: spec.cluster ? (spec.nodes || []).map((n) => String(n).trim()).filter(Boolean) : [],
      }),
    keys: (pattern) => call('redis_keys', { pattern }),
    types: (keys) => call('redis_types', { keys }),
    get: (key) => call('redis_get', { key }),
    set: (key, value, ttl) => call('redis_set', { key, value, ttl }),
    del: (key) => call('redis_del', { key }),
    expire: (key, ttl) => call('redis_expire', { key, ttl }),
    command: (args) => call('redis_command', { args }),
    cancel: () => call('redis_cancel'),
    close: () => call('redis_close'),
  };
}
