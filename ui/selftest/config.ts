// The self-test configuration: which variant it asks for and what is wrong with it. Problems are
// collected, not thrown, so that they reach the report of the run they belong to.
import type { Variant } from './runner';

export interface UiStep {
  click?: string;
  text?: string;
  wait?: number;
  waitFor?: string;
  timeout?: number;
  shot?: string;
  eval?: string;
  /** The points of a touch drag: here or in `points`. */
  touch?: number[][] | boolean;
  points?: number[][];
  ms?: number;
  pinch?: boolean | Record<string, number>;
  x?: number;
  y?: number;
  from?: number;
  to?: number;
}

export interface FrameItem {
  name: string;
  text: string;
  style: Record<string, unknown>;
  tuning?: { strokeGain?: number; fillBold?: number };
}

export interface SelfTestConfig {
  outDir?: string;
  exit?: boolean;
  image?: string;
  audio?: string;
  srt?: string;
  video?: string;
  title?: string;
  previewAt?: number;
  exportSeconds?: number;
  holdMs?: number;
  keepDraft?: boolean;
  cloud?: { space?: string } | true;
  frames?: { width: number; height: number; items: FrameItem[] };
  ui?: UiStep[];
}

export const DEFAULTS = { title: '测试标题', previewAt: 10, exportSeconds: 6 } as const;

const KEYS: Readonly<Record<Variant, readonly string[]>> = {
  main: [
    'outDir',
    'exit',
    'image',
    'audio',
    'srt',
    'video',
    'title',
    'previewAt',
    'exportSeconds',
    'holdMs',
    'keepDraft',
  ],
  cloud: ['outDir', 'exit', 'cloud', 'image', 'audio', 'srt', 'video'],
  frames: ['outDir', 'exit', 'frames'],
  ui: ['outDir', 'exit', 'ui'],
};

/** The first of `cloud`, `frames`, `ui` that is present picks the variant; none: the main one. */
export function variantOf(config: object): Variant {
  for (const v of ['cloud', 'frames', 'ui'] as const) if (v in config) return v;
  return 'main';
}

export const NOT_JSON = '自检配置不是 JSON';
export const NOT_OBJECT = '自检配置应是一个 JSON 对象';
export const unknownKey = (key: string): string => `自检配置里有不认识的键：${key}`;
export const badValue = (key: string): string => `自检配置的 ${key} 不对`;
export const missingFile = (key: string, path: string): string => `找不到文件（${key}）：${path}`;

function isNumber(v: unknown, min = -Infinity): boolean {
  return typeof v === 'number' && Number.isFinite(v) && v >= min;
}

const CHECKS: Readonly<Record<string, (v: unknown) => boolean>> = {
  outDir: (v) => typeof v === 'string' && v !== '',
  exit: (v) => typeof v === 'boolean',
  keepDraft: (v) => typeof v === 'boolean',
  image: (v) => typeof v === 'string',
  audio: (v) => typeof v === 'string',
  srt: (v) => typeof v === 'string',
  video: (v) => typeof v === 'string',
  title: (v) => typeof v === 'string',
  previewAt: (v) => isNumber(v, 0),
  exportSeconds: (v) => isNumber(v, 0) && (v as number) > 0,
  holdMs: (v) => isNumber(v, 0),
  cloud: (v) => v === true || (typeof v === 'object' && v !== null && !Array.isArray(v)),
  frames: (v) => {
    const f = v as SelfTestConfig['frames'];
    return !!f && isNumber(f.width, 1) && isNumber(f.height, 1) && Array.isArray(f.items);
  },
  ui: (v) => Array.isArray(v) && v.every((s) => typeof s === 'object' && s !== null),
};

export interface Parsed {
  variant: Variant;
  config: SelfTestConfig;
  errors: string[];
}

/** Reads the configuration text; `errors` says what cannot be used as given. */
export function parseConfig(input: unknown): Parsed {
  let raw = input;
  if (typeof input === 'string') {
    try {
      raw = JSON.parse(input) as unknown;
    } catch {
      return { variant: 'main', config: {}, errors: [NOT_JSON] };
    }
  }
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) {
    return { variant: 'main', config: {}, errors: [NOT_OBJECT] };
  }
  const variant = variantOf(raw);
  const errors: string[] = [];
  const config: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(raw)) {
    if (!KEYS[variant].includes(key)) errors.push(unknownKey(key));
    else if (!CHECKS[key]!(value)) errors.push(badValue(key));
    else config[key] = value;
  }
  return { variant, config: config as SelfTestConfig, errors };
}

/** The media paths a variant reads, by key, for the existence check. */
export function mediaPaths(config: SelfTestConfig): [string, string][] {
  const keys = ['image', 'audio', 'srt', 'video'] as const;
  return keys.flatMap((k) => (typeof config[k] === 'string' ? [[k, config[k]] as [string, string]] : []));
}
