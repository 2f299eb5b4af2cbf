import { definePreset } from '@primeuix/themes';
import Aura from '@primeuix/themes/aura';

const scale = (keys, values) => Object.fromEntries(keys.map((k, i) => [k, values[i]]));
const STEPS = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 950];

// The theming kit's preset with the page's palette; only the dark scheme is used.
export const theme = definePreset(Aura, {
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
      },
    },
  },
});
