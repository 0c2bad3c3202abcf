// A fake host for the materials: files by path with a size, a probe report and a digest, and
// waveform calls that wait until the test lets them finish.
import { setInvoke } from '../../host';
import type { Material } from '../../model';
import { SelectionState } from '../../editor/selection';
import type { DraftStore } from '../../editor/store';
import type { MaterialsEnv, TimelineSeam } from '../ops';

export interface FakeFile {
  size?: number;
  /** ffprobe's JSON text, or an error text the probe fails with. */
  probe?: string | { error: string };
  md5?: string;
}

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

export class FakeHost {
  files = new Map<string, FakeFile>();
  calls: Call[] = [];
  /** Waveform calls still running, in the order they started. */
  waves: { out: string; finish(ok?: boolean): void }[] = [];

  constructor() {
    setInvoke((name, args) => this.call(name, (args ?? {}) as Record<string, unknown>));
  }

  add(path: string, file: FakeFile): this {
    this.files.set(path, file);
    return this;
  }

  private async call(name: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ name, args });
    const path = String(args.path);
    const file = this.files.get(path);
    switch (name) {
      case 'file_info':
        return file ? { exists: true, size: file.size ?? 0, mtime_ms: 0 } : { exists: false, size: 0, mtime_ms: 0 };
      case 'probe':
        if (!file) throw `${path}: No such file or directory\n`;
        if (typeof file.probe === 'object') throw file.probe.error;
        return file.probe ?? '{}';
      case 'file_md5':
        if (!file) throw `${path}: No such file or directory`;
        return file.md5 ?? 'd41d8cd98f00b204e9800998ecf8427e';
      case 'waveform':
        return new Promise((resolve, reject) => {
          this.waves.push({
            out: String(args.out),
            finish: (ok = true) => (ok ? resolve(null) : reject('算波形失败: x')),
          });
        });
      default:
        throw `unexpected command ${name}`;
    }
  }

  named(name: string): Call[] {
    return this.calls.filter((c) => c.name === name);
  }
}

export function report(streams: object[], duration?: number | string): string {
  return JSON.stringify({ streams, format: duration === undefined ? {} : { duration } });
}

export const audioReport = (seconds: number) => report([{ codec_type: 'audio' }], String(seconds));
export const videoReport = (seconds: number, w = 1920, h = 1080, sound = true) =>
  report([{ codec_type: 'video', width: w, height: h }, ...(sound ? [{ codec_type: 'audio' }] : [])], seconds);
export const imageReport = (w = 800, h = 600) => report([{ codec_type: 'video', width: w, height: h }]);

export interface FakeEnv extends MaterialsEnv {
  statuses: string[];
  dialogs: unknown[];
  /** Answers of the next dialogs (open and message alike), in order. */
  answers: unknown[];
  fitted: number;
  reloaded: string[];
  subtitles: string[];
  stageRefreshed: number;
  panelRendered: number;
  dropAt: { t: number } | null;
}

export function fakeEnv(store: DraftStore): FakeEnv {
  const env: FakeEnv = {
    store,
    selection: new SelectionState(),
    statuses: [],
    dialogs: [],
    answers: [],
    fitted: 0,
    reloaded: [],
    subtitles: [],
    stageRefreshed: 0,
    panelRendered: 0,
    dropAt: null,
    timeline: null as unknown as TimelineSeam,
    status: (text) => void env.statuses.push(text),
    openDialog: async (options) => {
      env.dialogs.push(options);
      return env.answers.shift() as string | string[] | null;
    },
    messageDialog: async (options) => {
      env.dialogs.push(options);
      return (env.answers.shift() as string | null) ?? null;
    },
    setCover: async (cover) => void store.commit('edit', (d) => void (d.cover = cover)),
    importSubtitles: async (path) => void env.subtitles.push(path),
    refreshStage: () => void env.stageRefreshed++,
    renderPanel: () => void env.panelRendered++,
  };
  env.timeline = {
    dropTarget: () => (env.dropAt ? { kind: 'visual', t: env.dropAt.t } : null),
    zoomToFit: () => void env.fitted++,
    reloadWaves: (id) => void env.reloaded.push(id ?? ''),
  };
  return env;
}

export function byName(materials: readonly Material[], name: string): Material {
  const found = materials.find((m) => m.name === name);
  if (!found) throw new Error(`no material ${name}`);
  return found;
}
