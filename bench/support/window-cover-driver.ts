// Put into the application's own page by bench/window-cover.sh, inside the real window (WebKitGTK):
// the cover rounds of bench/cover.sh — `renderCover` and `writeCoverPng` of a 1080p frame cover
// with the frame decoded by the host, and the reference drawn with a media element's frame (here
// WebKitGTK's, through GStreamer). Medians, and the size of the last cover.png of each video, go to
// the file named in bench-config.json; then the window closes itself.
import { invoke } from '../../ui/host';
import { coverDraft, coverTime } from './cover-draft';
import { coverProbes } from './cover-probes';
import { runAndExit, sleep } from './window-kit';

interface Config {
  results: string;
  dir: string;
  rounds: number;
  videos: Record<string, string>;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

async function run(cfg: Config): Promise<Record<string, number>> {
  for (let i = 0; i < 1200 && document.body.dataset.booted !== 'true'; i++) await sleep(50);
  const results: Record<string, number> = {};
  for (const [name, video] of Object.entries(cfg.videos)) {
    const d = coverDraft(video);
    const times = { write: [] as number[], render: [] as number[], element: [] as number[] };
    for (let i = 0; i < cfg.rounds; i++) {
      d.cover = { source: 'frame', time: coverTime(i) };
      const t = await coverProbes.cover(d, cfg.dir);
      times.write.push(t.write);
      times.render.push(t.render);
      times.element.push(await coverProbes.coverByElement(d));
    }
    for (const [k, xs] of Object.entries(times)) {
      results[`${name}_${k}_ms`] = median(xs);
      results[`${name}_${k}_fastest_ms`] = Math.min(...xs);
    }
    const png = await invoke('read_file', { path: `${cfg.dir}/cover.png` });
    results[`${name}_png_bytes`] = png.byteLength;
  }
  return results;
}

await runAndExit(run);
