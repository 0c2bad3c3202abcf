// Medians of the draft model's hot paths, printed as ratios against their targets:
// loading a large draft (normalise + compact text) and one subtitle's layout and drawing in Chromium.
import { performance } from 'node:perf_hooks';
import { report } from './support/timing';
import { DEFAULT_SUBTITLE_STYLE } from '../ui/model/defaults';
import { draftJson, newDraft, normalizeDraft } from '../ui/model/draft';
import { kv, startTextHarness } from '../e2e/support/harness-page';

const DRAFT_TARGET_MS = 10;
const TEXT_TARGET_MS = 2;

function bigStoredDraft(): unknown {
  const d = newDraft('基准');
  for (let i = 0; i < 200; i++) {
    d.materials.push({
      id: `m${i}`,
      kind: i % 2 ? 'audio' : 'video',
      name: `f${i}.mp4`,
      path: `/media/f${i}.mp4`,
      size: 1e6 * i,
      duration: 600.123,
    });
  }
  for (let i = 0; i < 100; i++) {
    d.visual.push({
      id: `v${i}`,
      materialId: `m${2 * i}`,
      start: i * 6.1,
      in: 1.25,
      duration: 6,
      volume: 1,
      muted: false,
      scale: 0.79,
      x: 0.1,
      y: -0.2,
    });
    d.audio.push({
      id: `a${i}`,
      materialId: `m${2 * i + 1}`,
      start: i * 6.1,
      in: 0,
      duration: 6,
      volume: 0.8,
      muted: false,
    });
  }
  for (let i = 0; i < 5000; i++) {
    const cue = { id: `c${i}`, start: i * 1.7, end: i * 1.7 + 1.6, text: `第${i}句字幕，用来校对的一行文字。` };
    // Half of the stored cues come without ids.
    d.cues.push(i % 2 ? ((({ id: _, ...rest }) => rest)(cue) as typeof cue) : cue);
  }
  // As read from draft.json: a plain tree parsed from its text.
  return JSON.parse(JSON.stringify(d));
}

function benchDraft(): void {
  const stored = bigStoredDraft();
  const times: number[] = [];
  for (let r = 0; r < 60; r++) {
    const t0 = performance.now();
    draftJson(normalizeDraft(stored));
    times.push(performance.now() - t0);
  }
  report('normalizeDraft + draft.json, 5000 cues / 200 clips', times.slice(10), DRAFT_TARGET_MS);
}

async function benchText(): Promise<void> {
  const session = await startTextHarness();
  try {
    const page = await session.open();
    await kv(page, 'setPlatform', 'linux');
    if (!(await kv(page, 'loadFont', '/fonts/FZLiuGongQuan.ttf'))) throw new Error('embedded font did not load');
    const text = '这是一条足够长的字幕，用来检验在一千零八十行的画面上折成两行时的排版与绘制速度。';
    const layout = await kv(page, 'layout', text, DEFAULT_SUBTITLE_STYLE, 1920, 1080);
    if (layout.lines.length !== 2) throw new Error(`expected two lines, got ${layout.lines.length}`);
    const times = await kv(page, 'bench', text, DEFAULT_SUBTITLE_STYLE, 1920, 1080, 300);
    report('layoutText + drawText, two-line subtitle at 1920×1080 (Chromium)', times.slice(30), TEXT_TARGET_MS);
  } finally {
    await session.close();
  }
}

benchDraft();
await benchText();
