import { definePreset } from '@primeuix/themes';
import Aura from '@primeuix/themes/aura';

const scale = (keys, values) => Object.fromEntries(keys.map((k, i) => [k, values[i]]));
const STEPS = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950];

// The kit's dark tokens name the steps of its own grey scale, whose middle
// lies far lighter than ours (its 400 is a text grey, ours a border). Each of
// its steps maps to the step of our scale that plays the same part, as the
// content tokens below do (900 → 600, 800 → 500, 700 → 400): without this a
// placeholder or a secondary button's text came out near the page colour.
export const SURFACE_STEP = {
  0: 0, 50: 0, 100: 50, 200: 50, 300: 50, 400: 100, 500: 200, 600: 300, 700: 400, 800: 500, 900: 600, 950: 800,
};

export const mapSurfaceSteps = (value) => {
  if (typeof value === 'string') return value.replace(/\{surface\.(\d+)\}/g, (_, step) => `{surface.${SURFACE_STEP[step]}}`);
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, mapSurfaceSteps(v)]));
  return value;
};

const darkOf = (tokens) => tokens.colorScheme && tokens.colorScheme.dark;
const darkComponents = Object.fromEntries(
  Object.entries(Aura.components)
    .filter(([, tokens]) => darkOf(tokens))
    .map(([name, tokens]) => [name, { colorScheme: { dark: mapSurfaceSteps(darkOf(tokens)) } }]),
);

// The edge of a field, a check box or a switch: 3:1 against the field and
// the surfaces it sits on (styles.css defines it for the page's own fields).
const EDGE = 'var(--control-edge)';
const fieldEdges = { borderColor: EDGE, hoverBorderColor: '{surface.100}' };

// The theming kit's preset with the page's palette; only the dark scheme is used.
export const theme = definePreset(Aura, { semantic: { colorScheme: { dark: mapSurfaceSteps(darkOf(Aura.semantic)) } }, components: darkComponents }, {
  semantic: {
    primary: scale(STEPS, [
      '#E6FBF7', '#C2F5EC', '#8FECDD', '#5EE6D3', '#3DDCC6', '#2DD4BF',
      '#23B4A2', '#1B8E80', '#136A60', '#0C4540', '#04201C',
    ]),
    colorScheme: {
      dark: {
        surface: scale([0, ...STEPS], [
          '#FFFFFF', '#E6E8EC', '#9AA1AD', '#5C6470', '#3A4150', '#2A2F3C', '#1E222D',
          '#161922', '#12151C', '#0F1115', '#0B0D11', '#070809',
        ]),
        primary: { color: '#2DD4BF', contrastColor: '#04201C', hoverColor: '#5EE6D3', activeColor: '#23B4A2' },
        content: { background: '#161922', hoverBackground: '#1E222D', borderColor: '#2A2F3C' },
        text: { color: '#E6E8EC', mutedColor: '#9AA1AD' },
        formField: fieldEdges,
      },
    },
  },
  components: { toggleswitch: { colorScheme: { dark: { root: fieldEdges } } } },
});
