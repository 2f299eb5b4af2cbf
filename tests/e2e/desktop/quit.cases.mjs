// Quitting with sessions open: every kind of session the program keeps ends
// with the quit instead of holding it until the runtime gives up on its
// work (five seconds). This area's window ends with its case.
import assert from 'node:assert/strict';
import { testServices } from './start.mjs';

// The runtime waits this long for work that does not heed the quit.
const RUNTIME_WAIT_MS = 5000;

export default (win) => [
  [
    'a quit with Redis, PostgreSQL and MariaDB sessions, a terminal, an SFTP panel and a download open ends at once',
    async () => {
      const t = testServices();
      if (!t.REDIS_TEST_HOST || !t.PG_TEST_HOST || !t.MYSQL_TEST_HOST || !t.SSH_TEST_HOST)
        return console.log('     skipped: no test services (scripts/test-services start)');
      const slow = await (await win.control('/__test/storage/file', { username: 'demo', name: 'yavas.bin', size: 1000000, throttle: 10000 })).json();
      const opened = await win.js(
        `const [t, fileId, api] = arguments;
         const invoke = window.__OMNIDESK__.invoke;
         const out = {};
         const open = (name, cmd, args) => invoke(cmd, args).then(() => (out[name] = 'açık'), (e) => (out[name] = String(e)));
         await open('redis', 'redis_connect', { sessionId: 'q-redis', host: t.REDIS_TEST_HOST, port: Number(t.REDIS_TEST_PORT), username: null, password: t.REDIS_TEST_PASSWORD, db: null, cluster: null, nodes: null });
         await open('postgres', 'db_connect', { sessionId: 'q-pg', dbType: 'postgres', host: t.PG_TEST_HOST, port: Number(t.PG_TEST_PORT), database: t.PG_TEST_DB, username: t.PG_TEST_USER, password: t.PG_TEST_PASSWORD });
         await open('mariadb', 'db_connect', { sessionId: 'q-my', dbType: 'mysql', host: t.MYSQL_TEST_HOST, port: Number(t.MYSQL_TEST_PORT), database: t.MYSQL_TEST_DB, username: t.MYSQL_TEST_USER, password: t.MYSQL_TEST_PASSWORD });
         await open('terminal', 'ssh_connect', { sessionId: 'q-ssh', host: t.SSH_TEST_HOST, port: Number(t.SSH_TEST_PORT), username: t.SSH_TEST_USER, password: t.SSH_TEST_PASSWORD, privateKey: null, cols: 80, rows: 24 });
         await open('sftp', 'sftp_connect', { sessionId: 'q-sftp', host: t.SSH_TEST_HOST, port: Number(t.SSH_TEST_PORT), username: t.SSH_TEST_USER, password: t.SSH_TEST_PASSWORD, privateKey: null });
         // A download whose body comes slowly and that nobody reads any more.
         const auth = await invoke('plugin:store|load', { path: 'auth.json' });
         const token = await invoke('plugin:store|get', { rid: auth, key: 'authToken' });
         const rid = await invoke('plugin:http|fetch', { method: 'GET', url: api + '/api/storage/download/' + fileId, headers: [['Authorization', 'Bearer ' + token]] });
         await open('download', 'plugin:http|fetch_send', { rid });
         return out;`,
        t,
        slow.fileId,
        win.env.OMNIDESK_API_ORIGIN,
      );
      assert.deepEqual(opened, { redis: 'açık', postgres: 'açık', mariadb: 'açık', terminal: 'açık', sftp: 'açık', download: 'açık' });
      const pid = win.programPid();
      const running = () => {
        try {
          process.kill(pid, 0);
          return true;
        } catch {
          return false;
        }
      };
      const asked = Date.now();
      win.js("window.__OMNIDESK__.invoke('plugin:process|exit', { code: 0 }).catch(() => {}); return null;").catch(() => {});
      while (running() && Date.now() - asked < 3 * RUNTIME_WAIT_MS) await new Promise((r) => setTimeout(r, 20));
      const took = Date.now() - asked;
      assert.ok(took < RUNTIME_WAIT_MS, `the quit took ${took} ms`);
    },
  ],
];
