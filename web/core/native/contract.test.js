import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { buildContract, contractPath, contractText, outputPath, servicesDir } from '../../scripts/gen-commands.mjs';
import { installFakeNative } from './fake.js';

const file = readFileSync(outputPath, 'utf8');
const contractMd = readFileSync(contractPath, 'utf8');
const contract = buildContract(JSON.parse(file).commands, contractMd);

// The commands half is written by the build from the program's router (a C++
// test checks that it is the registered table); the services half comes from here.
describe('commands.json', () => {
  it('has the services CONTRACT.md gives (run npm run gen:commands after changing it)', () => {
    expect(file).toBe(contractText(contract));
  });

  it('lists exactly the operations the host serves', () => {
    const served = new Set();
    for (const name of readdirSync(servicesDir).filter((f) => f.endsWith('_ops.cpp'))) {
      const text = readFileSync(path.join(servicesDir, name), 'utf8');
      for (const m of text.matchAll(/ops\["(plugin:[\w-]+\|\w+)"\]/g)) served.add(m[1]);
      for (const m of text.matchAll(/for \(const char\* \w+ : \{([^}]*)\}\)\s*ops\[std::string\("(plugin:[\w-]+\|)"\)/g))
        for (const op of m[1].matchAll(/"(\w+)"/g)) served.add(m[2] + op[1]);
    }
    const listed = contract.services.map((s) => s.name);
    expect([...served].sort()).toEqual([...listed].sort());
  });
});

describe('the fake refuses what the host refuses', () => {
  let fake;
  afterEach(() => fake.uninstall());

  it.each([
    ['db_qeury', 'Command db_qeury not found', {}],
    ['db_query', 'invalid args `sessionId` for command `db_query`: command db_query missing required key sessionId', { sessionID: 's', sql: 'x' }],
    ['db_query', 'invalid args `sessionId` for command `db_query`: invalid type: integer `7`, expected a string', { sessionId: 7, sql: 'x' }],
    ['db_query', 'invalid args `sessionId` for command `db_query`: invalid type: null, expected a string', { sessionId: null, sql: 'x' }],
    ['db_query', 'invalid args `limit` for command `db_query`: unknown key limit', { sessionId: 's', sql: 'x', limit: 5 }],
    ['voice_join', 'invalid args `maxUser` for command `voice_join`: unknown key maxUser', { roomId: 'r', maxUser: 4 }],
    ['voice_join', 'invalid args `maxUsers` for command `voice_join`: invalid value: integer `70000`, expected u16', { roomId: 'r', maxUsers: 70000 }],
    ['redis_expire', 'invalid args `ttl` for command `redis_expire`: invalid type: floating point `1.5`, expected i64', { sessionId: 's', key: 'k', ttl: 1.5 }],
    ['redis_expire', 'invalid args `ttl` for command `redis_expire`: invalid type: floating point `1000000000000000000000`, expected i64', { sessionId: 's', key: 'k', ttl: 1e21 }],
    ['redis_expire', 'invalid args `ttl` for command `redis_expire`: invalid value: integer `9223372036854775808`, expected i64', { sessionId: 's', key: 'k', ttl: 2n ** 63n }],
    ['redis_command', 'invalid args `args` for command `redis_command`: invalid type: integer `3`, expected a string', { sessionId: 's', args: ['GET', 3] }],
    ['redis_command', 'invalid args `args` for command `redis_command`: invalid type: string "GET k", expected a sequence', { sessionId: 's', args: 'GET k' }],
    ['clip_set_settings', 'invalid args `autoSend` for command `clip_set_settings`: invalid type: string "yes", expected a boolean', { autoSend: 'yes', autoReceiveFrom: [] }],
    ['db_insert', 'invalid args `values` for command `db_insert`: invalid type: sequence, expected a map', { sessionId: 's', schema: 'p', table: 't', values: [1] }],
    ['clip_copy', 'invalid args `item` for command `clip_copy`: invalid type: string "x", expected struct ClipItem', { item: 'x' }],
    ['sync_set_roots', 'invalid args `roots` for command `sync_set_roots`: invalid type: integer `1`, expected struct RootCfg', { roots: [1] }],
    ['upload_chunk', 'invalid args for `upload_chunk`: expected the body bytes', { id: 'u' }],
    ['plugin:fs|delete', 'plugin:fs|delete not allowed', {}],
    ['plugin:fs|stat', 'invalid args `path`: expected a string', {}],
    ['plugin:store|get', 'invalid args `rid`: expected an integer', { rid: '1', key: 'k' }],
    ['plugin:fs|mkdir', 'invalid args `recusive`: unknown key', { path: '/home/omni/a', recusive: true }],
    ['plugin:window|set_fullscreen', 'invalid args `value`: expected a boolean', { label: 'main' }],
  ])('%s: %s', async (cmd, text, args) => {
    fake = installFakeNative();
    await expect(window.__OMNIDESK__.invoke(cmd, args)).rejects.toBe(text);
    expect(fake.callsOf(cmd)).toHaveLength(1);
  });

  it.each([
    ['voice_join', { roomId: 'r', password: null, maxUsers: undefined }],
    ['redis_set', { sessionId: 's', key: 'k', value: 'v', ttl: 9007199254740993n }],
    ['agent_device_put', { deviceId: 1, body: null }],
    ['upload_chunk', new Uint8Array(3)],
  ])('%s (case %#) fits its row', async (cmd, args) => {
    fake = installFakeNative({ commands: { [cmd]: 'ok' } });
    await expect(window.__OMNIDESK__.invoke(cmd, args)).resolves.toBe('ok');
  });

  it('refuses to script a name that is neither a command nor a service', () => {
    fake = installFakeNative();
    expect(() => fake.on('sync_cofig', {})).toThrow('sync_cofig');
  });
});
