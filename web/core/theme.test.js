import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { mapSurfaceSteps, theme } from './theme.js';

// The page's own custom properties, as styles.css defines them.
const rootProps = Object.fromEntries(
  [...readFileSync(path.resolve(__dirname, 'styles.css'), 'utf8').matchAll(/^\s*(--[\w-]+):\s*([^;]+);/gm)].map((m) => [m[1], m[2].trim()]),
);

const rgbOf = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
const hexOf = (rgb) => `#${rgb.map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')}`;

// Follows a token reference ("{form.field.border.color}"), a custom property
// or an sRGB colour mix down to a hex colour; `scope` is a component's dark
// tokens, searched before the semantic ones.
function colourOf(value, scope = {}) {
  const v = String(value).trim();
  if (/^#[0-9a-f]{6}$/i.test(v)) return v.toUpperCase();
  const prop = /^var\((--[\w-]+)\)$/.exec(v);
  if (prop) return colourOf(rootProps[prop[1]]);
  const mix = /^color-mix\(in srgb, (.+?)(?: (\d+)%)?, (.+?)\)$/.exec(v);
  if (mix) {
    const share = mix[2] === undefined ? 0.5 : Number(mix[2]) / 100;
    const [a, b] = [rgbOf(colourOf(mix[1], scope)), rgbOf(colourOf(mix[3], scope))];
    return hexOf(a.map((c, i) => c * share + b[i] * (1 - share))).toUpperCase();
  }
  const ref = /^\{(.+)\}$/.exec(v);
  if (!ref) throw new Error(`not a colour: ${v}`);
  const dark = theme.semantic.colorScheme.dark;
  for (const root of [scope, dark, theme.semantic]) {
    const found = lookUp(root, ref[1].split('.'));
    if (found !== undefined) return colourOf(found, scope);
  }
  throw new Error(`no token ${v}`);
}

// Token paths name nested keys in camel case: "form.field.border.color" is
// formField.borderColor.
function lookUp(node, parts) {
  if (!parts.length) return node;
  if (!node || typeof node !== 'object') return undefined;
  for (let n = 1; n <= parts.length; n++) {
    const key = parts.slice(0, n).map((p, i) => (i ? p[0].toUpperCase() + p.slice(1) : p)).join('');
    if (key in node) {
      const found = lookUp(node[key], parts.slice(n));
      if (found !== undefined) return found;
    }
  }
  return undefined;
}

const luminance = (hex) =>
  rgbOf(hex)
    .map((c) => c / 255)
    .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
    .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
const ratio = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

const dark = (component) => theme.components[component].colorScheme.dark;
const FIELD = '{form.field.background}';
const SURFACES = ['{content.background}', '{overlay.modal.background}', 'var(--bg-base)', 'var(--bg-elevated)'];

describe('the dark controls are readable', () => {
  it.each([
    ['field text', '{form.field.color}', FIELD, 4.5],
    ['placeholder', '{form.field.placeholder.color}', FIELD, 4.5],
    ['disabled field text', '{form.field.disabled.color}', '{form.field.disabled.background}', 4.5],
    ['field icon', '{form.field.icon.color}', FIELD, 3],
    ['muted text', '{text.muted.color}', '{content.background}', 4.5],
    ['list option', '{list.option.color}', '{overlay.select.background}', 4.5],
    ['page field edge on the field', 'var(--control-edge)', 'var(--bg-base)', 3],
    ...SURFACES.map((s) => [`field edge on ${s}`, '{form.field.border.color}', s, 3]),
  ])('%s', (_, fg, bg, min) => {
    expect(ratio(colourOf(fg), colourOf(bg))).toBeGreaterThanOrEqual(min);
  });

  it.each([
    ['secondary button', 'button', 'root.secondary.color', 'root.secondary.background', 4.5],
    ['secondary button, hovered', 'button', 'root.secondary.hoverColor', 'root.secondary.hoverBackground', 4.5],
    ['secondary text button', 'button', 'text.secondary.color', '{content.background}', 4.5],
    ['secondary outlined button', 'button', 'outlined.secondary.color', '{content.background}', 4.5],
    ['secondary tag', 'tag', 'secondary.color', 'secondary.background', 4.5],
    ['tooltip', 'tooltip', 'root.color', 'root.background', 4.5],
    ['switched-off handle on its track', 'toggleswitch', 'handle.background', 'root.background', 3],
    ...SURFACES.map((s) => [`switch edge on ${s}`, 'toggleswitch', 'root.borderColor', s, 3]),
  ])('%s', (_, component, fg, bg, min) => {
    const tokens = dark(component);
    const pick = (path) => (/^(\{|var\()/.test(path) ? path : path.split('.').reduce((n, k) => n[k], tokens));
    expect(ratio(colourOf(pick(fg), tokens), colourOf(pick(bg), tokens))).toBeGreaterThanOrEqual(min);
  });
});

describe('mapSurfaceSteps', () => {
  it('moves every grey step in a value, nested and mixed, and leaves the rest', () => {
    expect(
      mapSurfaceSteps({ a: '{surface.400}', b: { c: 'color-mix(in srgb, {surface.900}, {surface.0} 20%)' }, d: '{primary.color}', e: 2 }),
    ).toEqual({ a: '{surface.100}', b: { c: 'color-mix(in srgb, {surface.600}, {surface.0} 20%)' }, d: '{primary.color}', e: 2 });
  });
});
