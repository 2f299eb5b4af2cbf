// A small in-memory Redis key space for tests, answering the redis_ commands
// through the fake bridge. Values: text (string), arrays (list, set),
// objects (hash), arrays of {member, score} (zset), {stream: true} (stream).

const typeOf = (v) =>
  typeof v === 'string' ? 'string' : v.list ? 'list' : v.set ? 'set' : v.zset ? 'zset' : v.stream ? 'stream' : 'hash';

export function fakeRedis(initial = {}) {
  const space = new Map(Object.entries(initial));
  const ttls = new Map();
  const sessions = new Set();
  const session = ({ sessionId }) => {
    if (!sessions.has(sessionId)) throw 'Redis oturumu bulunamadı';
  };
  const glob = (pattern) => new RegExp(`^${pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replaceAll('*', '.*').replaceAll('?', '.')}$`);
  const WRONG = 'WRONGTYPE Operation against a key holding the wrong kind of value';
  const of = (key, kind, make) => {
    if (!space.has(key)) space.set(key, make());
    const v = space.get(key);
    if (typeOf(v) !== kind) throw WRONG;
    return v;
  };
  const list = (key) => of(key, 'list', () => Object.assign([], { list: true }));
  const set = (key) => of(key, 'set', () => Object.assign([], { set: true }));
  const hash = (key) => of(key, 'hash', () => ({}));
  const zset = (key) => of(key, 'zset', () => Object.assign([], { zset: true }));

  const run = ([name, ...a]) => {
    switch (name.toUpperCase()) {
      case 'GET':
        return space.has(a[0]) ? space.get(a[0]) : null;
      case 'SET':
        space.set(a[0], a[1]);
        return 'OK';
      case 'SETEX':
        space.set(a[0], a[2]);
        ttls.set(a[0], Number(a[1]));
        return 'OK';
      case 'EXISTS':
        return a.filter((k) => space.has(k)).length;
      case 'DEL':
        return a.filter((k) => space.delete(k)).length;
      case 'EXPIRE':
        ttls.set(a[0], Number(a[1]));
        return 1;
      case 'RENAMENX': {
        if (!space.has(a[0])) throw 'ERR no such key';
        if (space.has(a[1])) return 0;
        space.set(a[1], space.get(a[0]));
        space.delete(a[0]);
        return 1;
      }
      case 'RPUSH':
        return list(a[0]).push(...a.slice(1));
      case 'LSET':
        list(a[0])[Number(a[1])] = a[2];
        return 'OK';
      case 'LREM': {
        const l = list(a[0]);
        const i = l.indexOf(a[2]);
        if (i >= 0) l.splice(i, 1);
        return i >= 0 ? 1 : 0;
      }
      case 'SADD':
        return a.slice(1).filter((m) => !set(a[0]).includes(m) && set(a[0]).push(m)).length;
      case 'SREM':
        space.set(a[0], Object.assign(set(a[0]).filter((m) => m !== a[1]), { set: true }));
        return 1;
      case 'HSET':
        for (let i = 1; i < a.length; i += 2) hash(a[0])[a[i]] = a[i + 1];
        return (a.length - 1) / 2;
      case 'HDEL':
        delete hash(a[0])[a[1]];
        return 1;
      case 'ZADD':
        for (let i = 1; i < a.length; i += 2) zset(a[0]).push({ member: a[i + 1], score: Number(a[i]) });
        return (a.length - 1) / 2;
      case 'ZREM':
        space.set(a[0], Object.assign(zset(a[0]).filter((m) => m.member !== a[1]), { zset: true }));
        return 1;
      case 'INCRBY':
        return BigInt(space.get(a[0]) || 0) + BigInt(a[1]);
      default:
        throw `ERR unknown command '${name}'`;
    }
  };

  const commands = {
    redis_connect: (args) => (sessions.add(args.sessionId), null),
    redis_close: ({ sessionId }) => (sessions.delete(sessionId), null),
    redis_cancel: (args) => (session(args), null),
    redis_keys: (args) => (session(args), [...space.keys()].filter((k) => glob(args.pattern).test(k)).sort()),
    redis_types: (args) => (session(args), Object.fromEntries(args.keys.filter((k) => space.has(k)).map((k) => [k, typeOf(space.get(k))]))),
    redis_get: (args) => {
      session(args);
      if (!space.has(args.key)) return { keyType: 'none', ttl: -2, value: null };
      const v = space.get(args.key);
      const kind = typeOf(v);
      const value = kind === 'stream' ? null : kind === 'hash' || kind === 'string' ? v : [...v];
      return { keyType: kind, ttl: ttls.get(args.key) ?? -1, value };
    },
    redis_set: (args) => {
      session(args);
      space.set(args.key, args.value);
      if (args.ttl >= 1) ttls.set(args.key, args.ttl);
      else ttls.delete(args.key);
      return null;
    },
    redis_del: (args) => (session(args), space.delete(args.key), null),
    redis_expire: (args) => (session(args), args.ttl > 0 ? ttls.set(args.key, args.ttl) : ttls.delete(args.key), null),
    redis_command: (args) => {
      session(args);
      if (!args.args.length) throw 'Komut yok';
      return run(args.args);
    },
  };
  return { commands, space, ttls };
}
