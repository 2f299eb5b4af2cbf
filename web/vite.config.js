import { gzipSync } from 'node:zlib';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

const kb = (n) => (n / 1000).toFixed(2);

// Prints the size of what the page loads at start: the entry chunk, the
// chunks it imports statically and their style sheets.
function startupSize() {
  let report = '';
  return {
    name: 'startup-size',
    apply: 'build',
    generateBundle(_, bundle) {
      const entry = Object.values(bundle).find((item) => item.type === 'chunk' && item.isEntry);
      const files = new Set();
      const visit = (name) => {
        if (files.has(name)) return;
        files.add(name);
        const chunk = bundle[name];
        chunk.imports.forEach(visit);
        for (const css of (chunk.viteMetadata && chunk.viteMetadata.importedCss) || []) files.add(css);
      };
      visit(entry.fileName);
      let raw = 0;
      let gzip = 0;
      for (const name of files) {
        const item = bundle[name];
        const data = item.type === 'chunk' ? item.code : item.source;
        raw += Buffer.byteLength(data);
        gzip += gzipSync(data).length;
      }
      report = `start-up bundle: ${kb(raw)} kB │ gzip: ${kb(gzip)} kB (${[...files].join(', ')})`;
    },
    closeBundle() {
      if (report) console.log(report);
    },
  };
}

export default defineConfig({
  plugins: [vue(), startupSize()],
  server: { port: 5173, strictPort: true },
  build: { outDir: 'dist', emptyOutDir: true },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.js'],
    exclude: ['node_modules/**', 'dist/**'],
    // generous: the machine is shared, and the first import of the whole page is slow under load
    testTimeout: 60000,
  },
});
