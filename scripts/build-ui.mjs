// Bundles the user interface into ui/dist: one script module, one style sheet, the document.
// The host build embeds ui/dist into the executable.
import { build } from 'esbuild';
import { execFileSync } from 'node:child_process';
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
// KV_UI_OUT and KV_UI_MINIFY=0 give a readable bundle elsewhere, for profiles (KVCUT_UI_DIR serves it).
const out = process.env.KV_UI_OUT || join(root, 'ui', 'dist');
await mkdir(join(out, 'assets'), { recursive: true });
await build({
  // The sound's time stretch runs on a worker of its own script.
  entryPoints: {
    index: join(root, 'ui', 'main.ts'),
    'stretch-worker': join(root, 'ui', 'playback', 'stretch-worker.ts'),
  },
  bundle: true,
  format: 'esm',
  target: 'es2022',
  outdir: join(out, 'assets'),
  minify: process.env.KV_UI_MINIFY !== '0',
  sourcemap: false,
  logLevel: 'warning',
  loader: { '.css': 'css' },
});

// The early script (ui/early.ts) is inlined where the document names the application's script,
// which it starts after the first frame. No preload of that script: WebKit may parse it at once,
// which is the work the first frame must not wait for.
const APP_TAG = '<script type="module" src="/assets/index.js"></script>';
const early = await build({
  entryPoints: [join(root, 'ui', 'early.ts')],
  bundle: true,
  format: 'iife',
  target: 'es2022',
  minify: process.env.KV_UI_MINIFY !== '0',
  write: false,
  logLevel: 'warning',
});
const html = await readFile(join(root, 'ui', 'index.html'), 'utf8');
if (!html.includes(APP_TAG)) throw new Error(`ui/index.html lacks ${APP_TAG}`);
await writeFile(
  join(out, 'index.html'),
  html.replace(APP_TAG, () => `<script>${early.outputFiles[0].text.trim()}</script>`),
);

// The embedded calligraphy face: Debian's AR PL KaitiM GB, served as /fonts/FZLiuGongQuan.ttf.
const FONT_PACKAGE = 'fonts-arphic-gkai00mp';
function embeddedFontSource() {
  let files;
  try {
    files = execFileSync('dpkg', ['-L', FONT_PACKAGE], { encoding: 'utf8' }).split('\n');
  } catch {
    throw new Error(`${FONT_PACKAGE} is not installed (scripts/deps.sh installs it)`);
  }
  const ttf = files.find((f) => f.toLowerCase().endsWith('.ttf'));
  if (!ttf) throw new Error(`${FONT_PACKAGE} holds no .ttf file`);
  return ttf;
}
await mkdir(join(out, 'fonts'), { recursive: true });
await copyFile(embeddedFontSource(), join(out, 'fonts', 'FZLiuGongQuan.ttf'));
