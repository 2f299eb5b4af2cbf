// Writes web/core/native/commands.json, the page–native contract the fake
// bridge checks calls against: the native commands with their argument keys
// and types as the program's router registers them, and the page services
// with theirs from the argument column of web/core/native/CONTRACT.md.
//
//   node web/scripts/gen-commands.mjs ROWS.json   (the build: ROWS.json is what
//                                                 omnidesk-contract wrote)
//   node web/scripts/gen-commands.mjs            (npm run gen:commands: the commands
//                                                 stay, the services are read again)
// The file is written only when its text changes.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const contractPath = path.join(web, 'core/native/CONTRACT.md');
export const outputPath = path.join(web, 'core/native/commands.json');
export const servicesDir = path.join(web, '../src/host/services');

const SERVICE_TYPES = new Set(['text', 'boolean', 'integer', 'number', 'any', 'list', 'text_list', 'map']);

// The service rows of CONTRACT.md's first table. A row names one or more
// operations of one service (`plugin:fs\|mkdir`, `remove`) and its arguments
// as `{key: type, key?: type}` or as "raw body" with its `x-…` headers.
export function parseServiceRows(text) {
  const rows = [];
  for (const line of text.split('\n')) {
    if (!line.startsWith('| `plugin:')) continue;
    const [names, args] = line.split(/(?<!\\)\|/).slice(1, 3).map((c) => c.replaceAll('\\|', '|').trim());
    const ops = [...names.matchAll(/`([^`]+)`/g)].map((m) => m[1]);
    const service = ops[0].slice(0, ops[0].indexOf('|') + 1);
    const spec = args.startsWith('raw body')
      ? { rawBody: true, headers: [...args.matchAll(/`(x-[\w-]+)`/g)].map((m) => m[1]), args: [] }
      : { rawBody: false, args: serviceArgs(args, ops[0]) };
    for (const op of ops) rows.push({ name: op.includes('|') ? op : service + op, ...spec });
  }
  if (!rows.length) throw new Error('no service rows found in CONTRACT.md');
  return rows;
}

function serviceArgs(cell, name) {
  const m = /^`\{([^}]*)\}`/.exec(cell);
  if (!m) throw new Error(`${name}: the arguments cell must start with \`{key: type, …}\``);
  return m[1]
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean)
    .map((entry) => {
      const e = /^(\w+)(\??): (\w+)$/.exec(entry);
      if (!e || !SERVICE_TYPES.has(e[3])) throw new Error(`${name}: bad argument "${entry}"`);
      return { key: e[1], type: e[3], optional: e[2] === '?' };
    });
}

export function buildContract(commands, contractText) {
  return { commands, services: parseServiceRows(contractText) };
}

// One row a line, so a changed row shows as one changed line.
export function contractText(contract) {
  const list = (rows) => rows.map((r) => '  ' + JSON.stringify(r)).join(',\n');
  return `{\n "commands": [\n${list(contract.commands)}\n ],\n "services": [\n${list(contract.services)}\n ]\n}\n`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const rowsPath = process.argv[2];
  const commands = rowsPath
    ? JSON.parse(readFileSync(rowsPath, 'utf8'))
    : JSON.parse(readFileSync(outputPath, 'utf8')).commands;
  if (!Array.isArray(commands) || !commands.length) throw new Error('no command rows given');
  const contract = buildContract(commands, readFileSync(contractPath, 'utf8'));
  const text = contractText(contract);
  if (!existsSync(outputPath) || readFileSync(outputPath, 'utf8') !== text) {
    writeFileSync(outputPath, text);
    console.log(`${path.relative(process.cwd(), outputPath)}: ${contract.commands.length} commands, ${contract.services.length} services`);
  }
}
