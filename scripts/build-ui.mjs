// Bundles the user interface into ui/dist: one script module, one style sheet, the document.
// The host build embeds ui/dist into the executable.
import { build } from 'esbuild';
import { copyFile, mkdir } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const out = join(root, 'ui', 'dist');
await mkdir(join(out, 'assets'), { recursive: true });
await build({
  entryPoints: { index: join(root, 'ui', 'main.ts') },
  bundle: true,
  format: 'esm',
  target: 'es2022',
  outdir: join(out, 'assets'),
  minify: true,
  sourcemap: false,
  logLevel: 'warning',
  loader: { '.css': 'css' },
});
await copyFile(join(root, 'ui', 'index.html'), join(out, 'index.html'));
