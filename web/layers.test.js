import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

// The page's layers import only downwards: the entry (main.js) above all,
// then shell/ and hub/, then features/<area>/, and core/ at the ground;
// core/ reaches the sign-in of auth/ only through core/signedIn.js. An area
// reaches another area only through its Api module, its store or its named
// components.
const web = path.dirname(new URL(import.meta.url).pathname);

// For each layer, the places its files must never import.
const FORBIDDEN = {
  features: ['shell', 'hub', 'main.js'],
  core: ['shell', 'hub', 'features', 'auth', 'main.js'],
};

// Every relative module a source text names: static and dynamic imports,
// re-exports, side-effect imports, style sheet imports and mocked modules.
const SPECIFIER =
  /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|@import\s+|\bvi\.mock\(\s*)(['"`])(\.\.?\/[^'"`\n]+)\1/g;

function relativeImports(text) {
  return [...text.matchAll(SPECIFIER)].map((m) => m[2]);
}

// Whether a file of another area (its path below features/<area>/) is one
// that other areas may use.
const PUBLIC_OF_AREA = (inside) => /^[A-Za-z]+Api\.js$|^store\.js$/.test(inside) || /^([^/]+\/)*[A-Z][A-Za-z]*\.vue$/.test(inside);

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.(js|mjs|vue|css)$/.test(entry.name) ? [full] : [];
  });
}

describe('import layers', () => {
  it.each([
    ["import { a } from '../hub/jobs.js';", ['../hub/jobs.js']],
    ['import X from "./X.vue"', ['./X.vue']],
    ["export { b } from './b.js';", ['./b.js']],
    ["const m = await import('../../shell/router.js');", ['../../shell/router.js']],
    ['const m = () => import(`./View.vue`);', ['./View.vue']],
    ["import './styles.css';", ['./styles.css']],
    ["@import '../../core/styles.css';", ['../../core/styles.css']],
    ["vi.mock('../../hub/jobs.js', () => ({}));", ['../../hub/jobs.js']],
    ["import { ref } from 'vue'; const s = '../not/an/import.js';", []],
  ])('sees the module named in %s', (text, expected) => {
    expect(relativeImports(text)).toEqual(expected);
  });

  it.each(Object.entries(FORBIDDEN))('files under %s import no layer above them', (layer, above) => {
    const offences = [];
    for (const file of sourceFiles(path.join(web, layer))) {
      for (const spec of relativeImports(readFileSync(file, 'utf8'))) {
        const target = path.relative(web, path.resolve(path.dirname(file), spec));
        if (above.includes(target.split(path.sep)[0])) offences.push(`${path.relative(web, file)} → ${target}`);
      }
    }
    expect(offences).toEqual([]);
  });

  it.each([
    ['sshApi.js', true],
    ['store.js', true],
    ['ClipboardTab.vue', true],
    ['dialogs/PreviewModal.vue', true],
    ['engine.js', false],
    ['dialogs/store.js', false],
    ['hostColors.js', false],
  ])('another area may use %s: %s', (inside, allowed) => {
    expect(PUBLIC_OF_AREA(inside)).toBe(allowed);
  });

  it('areas use one another only through an Api module, a store or a component', () => {
    const offences = [];
    const features = path.join(web, 'features');
    for (const file of sourceFiles(features)) {
      const area = path.relative(features, file).split(path.sep)[0];
      for (const spec of relativeImports(readFileSync(file, 'utf8'))) {
        const [top, other, ...inside] = path.relative(web, path.resolve(path.dirname(file), spec)).split(path.sep);
        if (top !== 'features' || other === area || !inside.length) continue;
        if (!PUBLIC_OF_AREA(inside.join('/'))) offences.push(`${path.relative(web, file)} → features/${other}/${inside.join('/')}`);
      }
    }
    expect(offences).toEqual([]);
  });
});
