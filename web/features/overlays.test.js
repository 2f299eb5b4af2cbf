import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

// A screen's overlays on the body come from core (components/overlays.js,
// ScreenTeleport.vue), which hide them with their screen: the kit's own
// dialog, drawer or dropdown, or a bare Teleport, would stay over the next screen.
const DIRECT = [/from\s+['"]primevue\/(dialog|drawer|select)['"]/, /<Teleport\b/];

const vueFiles = (dir) =>
  readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return vueFiles(full);
    return entry.name.endsWith('.vue') ? [full] : [];
  });

describe('screen overlays', () => {
  it('no screen puts the kit’s dialog, drawer, dropdown or a bare Teleport on the body', () => {
    const offenders = vueFiles(__dirname).filter((file) => DIRECT.some((re) => re.test(readFileSync(file, 'utf8'))));
    expect(offenders.map((f) => path.relative(__dirname, f))).toEqual([]);
  });
});
