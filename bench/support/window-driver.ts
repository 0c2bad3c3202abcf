// The page benchmarks run inside the real window (WebKitGTK) by bench/window-pages.sh: the
// timeline redraws and scrub, the cue list's render and highlight. Results go to the file named
// in config.json, then the window closes itself.
import './timeline-harness';
import './cue-views-harness';

type Timeline = {
  run(p: number | null, r: number, change: 'full' | 'edit' | 'playhead'): number[];
  differences(p: number | null): number;
  floor(r: number): number[];
  scrub(n: number): Promise<{ dropped: number; frames: number }>;
  idleScrub(n: number): Promise<{ dropped: number; frames: number }>;
};
type Cues = { render(r: number): number[]; highlight(s: number): { all: number[]; moves: number[] } };

const w = window as unknown as { kv: Timeline; kvCues: Cues };
const post = (path: string, body: unknown) =>
  fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const p99 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.99)]!;

const cfg = (await (await fetch('/config.json')).json()) as { results: string };
const results: Record<string, number | string> = {};
try {
  results.fill_ms = median(w.kv.floor(120));
  const fitted = w.kv.run(null, 120, 'full');
  results.fitted_ms = median(fitted);
  results.fitted_fastest_ms = Math.min(...fitted);
  const at80 = w.kv.run(80, 120, 'full');
  results.at80_ms = median(at80);
  results.at80_fastest_ms = Math.min(...at80);
  for (const [name, pps] of [
    ['edit_fitted', null],
    ['edit_80', 80],
  ] as const) {
    const edit = w.kv.run(pps, 120, 'edit');
    results[`${name}_ms`] = median(edit);
    results[`${name}_fastest_ms`] = Math.min(...edit);
  }
  const playhead = w.kv.run(null, 120, 'playhead');
  results.playhead_ms = median(playhead);
  results.playhead_fastest_ms = Math.min(...playhead);
  results.scrub_dropped = (await w.kv.scrub(240)).dropped;
  results.idle_dropped = (await w.kv.idleScrub(240)).dropped;
  results.layers_differ_fitted = w.kv.differences(null);
  results.layers_differ_80 = w.kv.differences(80);
  results.cue_render_ms = median(w.kvCues.render(30));
  const hl = w.kvCues.highlight(600);
  results.highlight_ms = median(hl.all);
  results.highlight_p99_ms = p99(hl.all);
  results.highlight_move_ms = median(hl.moves);
} catch (e) {
  results.error = String(e);
}
await post('/ipc/write_text', { path: cfg.results, content: JSON.stringify(results) });
await post('/ipc/exit_app', { code: 0 });
