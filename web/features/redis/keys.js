import { jsonText } from '../../core/jsonText.js';

// The key tree, the console's parsing and the JSON layout of the Redis screen.

// Nodes {name, children, fullKey?}: each key split at every ":" (empty
// segments count), children in the order first met.
export function buildKeyTree(keys) {
  const top = [];
  for (const key of keys) {
    let level = top;
    let node = null;
    for (const name of key.split(':')) {
      node = level.find((n) => n.name === name);
      if (!node) level.push((node = { name, children: [] }));
      level = node.children;
    }
    node.fullKey = key;
  }
  return top;
}

const TOKEN = /"([^"]*)"|'([^']*)'|(\S+)/g;

// The arguments of a console line: "…" and '…' are one argument without
// their quotes, any other run of non-blanks is one as it stands; no escapes.
export function splitConsoleLine(line) {
  const args = [];
  for (const m of line.matchAll(TOKEN)) {
    if (m[3] === undefined) args.push(m[1] ?? m[2]);
    else args.push(m[3] === '"' || m[3] === "'" ? '' : m[3]);
  }
  return args;
}

// Whether a console line may have changed the key space (a prefix test, so
// SETEX and HSETNX count too).
export const rescansAfter = (line) => /^(set|del|expire|hset|lpush|rpush|sadd|zadd|rename|flushdb|flushall)/i.test(line);

// A reply as the console shows it.
export const replyText = (reply) => (reply === null || typeof reply === 'object' ? jsonText(reply, 2) : String(reply));

// The database field as a whole index from 0 to 255.
export function dbIndex(value) {
  const n = Math.floor(Number(value));
  return Number.isFinite(n) ? Math.min(255, Math.max(0, n)) : 0;
}

export function parsesAsJson(text) {
  try {
    JSON.parse(text);
    return true;
  } catch {
    return false;
  }
}

// Whether the text is a JSON object or array.
export function isJsonContainer(text) {
  try {
    const value = JSON.parse(text);
    return value !== null && typeof value === 'object';
  } catch {
    return false;
  }
}

const PUNCT = new Set(['{', '}', '[', ']', ',', ':']);
const SPACE = new Set([' ', '\t', '\n', '\r']);

function tokens(text) {
  const out = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (SPACE.has(c)) i++;
    else if (PUNCT.has(c)) out.push(text[i++]);
    else if (c === '"') {
      let j = i + 1;
      while (text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
      out.push(text.slice(i, j + 1));
      i = j + 1;
    } else {
      let j = i;
      while (j < text.length && !SPACE.has(text[j]) && !PUNCT.has(text[j])) j++;
      out.push(text.slice(i, j));
      i = j;
    }
  }
  return out;
}

// Valid JSON laid out again with `indent` spaces (0: no white space at all).
// Only the white space between tokens changes: number texts, escapes, key
// order and repeated keys stay exactly as written.
export function relayoutJson(text, indent = 2) {
  const list = tokens(text);
  if (!indent) return list.join('');
  let out = '';
  let depth = 0;
  const line = () => `\n${' '.repeat(depth * indent)}`;
  for (let i = 0; i < list.length; i++) {
    const t = list[i];
    if (t === '{' || t === '[') {
      if (list[i + 1] === '}' || list[i + 1] === ']') {
        out += t + list[++i];
        continue;
      }
      depth++;
      out += t + line();
    } else if (t === '}' || t === ']') {
      depth--;
      out += line() + t;
    } else if (t === ',') out += `,${line()}`;
    else if (t === ':') out += ': ';
    else out += t;
  }
  return out;
}
