// The host's command table as the page sees it: every command, its arguments in the host's order
// with their kinds, where it runs, and the answer it gives. `invoke` takes its types from here, and
// a test holds this list against `kestavo-cut --list-commands`, so the two cannot drift apart.

/** How the host decodes one argument (the names `--list-commands` prints). */
export type ArgKind = 'text' | 'integer' | 'number' | 'text-list' | 'text-map' | 'optional-text';

interface ArgValues {
  text: string;
  integer: number;
  number: number;
  'text-list': readonly string[];
  'text-map': Readonly<Record<string, string>>;
  'optional-text': string | null;
}

type ArgSpec = Readonly<Record<string, ArgKind>>;

/** Synchronous commands run one at a time; asynchronous ones on the host's workers. */
export type RunKind = 'sync' | 'async';

export interface CommandRow<S extends ArgSpec = ArgSpec, A = unknown, R extends boolean = boolean> {
  readonly args: S;
  readonly run: RunKind;
  /** The bytes travel as the request body (`writeFile`), not as a JSON argument object. */
  readonly raw: R;
  /** Type only: what the command answers. */
  readonly answer?: A;
}

/** Names the answer's type in a row; nothing exists at run time. */
const answer = <A>(): A => undefined as A;

function row<S extends ArgSpec, A>(args: S, _answer: A, run: RunKind = 'sync'): CommandRow<S, A, false> {
  return { args, run, raw: false };
}

/** The commands whose body is raw bytes, their targets in headers (`writeFile`, `writeFiles`, `composeCover`). */
function rawBody(): CommandRow<Record<string, never>, null, true> {
  return { args: {}, run: 'async', raw: true };
}

// Result records, as the host writes them.
/** A draft as the library lists it: its kept summary, or its text when none holds. */
export interface ListedSummary {
  dir: string;
  /** Identifies the draft.json read; empty when it changed too recently to be vouched for. */
  stamp: string;
  mtime_ms: number;
  summary: string | null;
  json: string | null;
  cloud: string | null;
  trash: string | null;
}

export interface ListedDraft {
  dir: string;
  /** The text of draft.json. */
  json: string;
  mtime_ms: number;
  cloud: string | null;
  trash: string | null;
}

export interface FileInfo {
  exists: boolean;
  size: number;
  mtime_ms: number;
}

/** The chosen encoder of each kind; empty when none is usable. */
export interface EncoderSet {
  h264: string;
  h264_hw: string;
  hevc: string;
  aac: string;
}

export interface FfmpegResult {
  code: number;
  stderr_tail: string;
}

/** An HTTP failure status is data here, not an error. */
/** `md5`: the digest of the downloaded file's bytes, hashed as they were written. */
export interface GetResult {
  md5: string;
}

export interface PutResult {
  status: number;
  body: string;
}

export const COMMANDS = {
  // drafts
  drafts_root: row({}, answer<string>()),
  list_drafts: row({}, answer<ListedDraft[]>()),
  list_draft_summaries: row({}, answer<ListedSummary[]>()),
  save_draft_summaries: row({ summaries: 'text-map' }, answer<null>()),
  write_text_atomic: row({ path: 'text', content: 'text' }, answer<null>()),
  remove_draft: row({ dir: 'text' }, answer<null>()),
  copy_draft: row({ src: 'text', dst: 'text' }, answer<null>()),
  copy_in_drafts: row({ src: 'text', dst: 'text' }, answer<null>()),
  remove_in_drafts: row({ path: 'text' }, answer<null>()),

  // files and folders
  write_text: row({ path: 'text', content: 'text' }, answer<null>()),
  read_text: row({ path: 'text' }, answer<string>()),
  write_file: rawBody(),
  write_files: rawBody(),
  read_file: row({ path: 'text' }, answer<ArrayBuffer>()),
  file_info: row({ path: 'text' }, answer<FileInfo>()),
  /** One `file_info` answer per path, in the same order. */
  file_infos: row({ paths: 'text-list' }, answer<FileInfo[]>()),
  make_dir: row({ path: 'text' }, answer<null>()),
  remove_empty_dir: row({ path: 'text' }, answer<null>()),
  remove_file: row({ path: 'text' }, answer<null>()),
  make_temp_dir: row({}, answer<string>()),
  remove_temp_dir: row({ path: 'text' }, answer<null>()),
  /** FIFOs inside a temporary export folder. */
  make_temp_fifos: row({ paths: 'text-list' }, answer<null>()),
  /** Resolves once FFmpeg has opened the FIFO and read `content`; fails once it is gone or cancelled. */
  write_temp_fifo: row({ path: 'text', content: 'text' }, answer<null>(), 'async'),
  reveal_file: row({ path: 'text' }, answer<null>()),

  // application
  app_data_dir: row({}, answer<string>()),
  auth_load: row({}, answer<string | null>()),
  auth_save: row({ content: 'optional-text' }, answer<null>()),
  api_base: row({}, answer<string>()),
  selftest_config: row({}, answer<string | null>()),
  open_icp_query: row({}, answer<null>()),
  exit_app: row({ code: 'integer' }, answer<null>()),
  videos_dir: row({}, answer<string>()),
  /** Web addresses only (http, https), in the user's browser. */
  open_url: row({ url: 'text' }, answer<null>()),

  // transfers
  http_get_text: row({ url: 'text' }, answer<string>(), 'async'),
  http_get_file: row({ id: 'text', url: 'text', out: 'text' }, answer<GetResult>(), 'async'),
  http_put_file: row({ id: 'text', url: 'text', headers: 'text-map', path: 'text' }, answer<PutResult>(), 'async'),
  cancel_transfer: row({ id: 'text' }, answer<null>()),

  // media
  probe: row({ path: 'text' }, answer<string>()),
  encoders: row({}, answer<EncoderSet>(), 'async'),
  run_ffmpeg: row({ args: 'text-list' }, answer<FfmpegResult>(), 'async'),
  cancel_ffmpeg: row({}, answer<null>()),
  waveform: row({ path: 'text', out: 'text' }, answer<null>(), 'async'),
  decode_pcm: row({ path: 'text', start: 'number', duration: 'number' }, answer<ArrayBuffer>(), 'async'),
  file_md5: row({ path: 'text' }, answer<string>(), 'async'),
  /** The frame on show at `time` as a PAM picture of RGBA (`width`, `height` 0: as shown). */
  video_frame: row(
    { path: 'text', time: 'number', width: 'integer', height: 'integer' },
    answer<ArrayBuffer>(),
    'async',
  ),
  /** A frame cover composed and encoded by the host (`composeCover`). */
  cover_png: rawBody(),
} as const;

type Table = typeof COMMANDS;

/** Commands called with a JSON argument object (all but the raw-body one). */
export type CommandName = { [N in keyof Table]: Table[N]['raw'] extends true ? never : N }[keyof Table];

type Spec<N extends CommandName> = Table[N]['args'];
type Optional<S> = { [K in keyof S]: S[K] extends 'optional-text' ? K : never }[keyof S];

/** The argument record of a command: optional texts may be left out. */
export type CommandArgs<N extends CommandName> = {
  -readonly [K in Exclude<keyof Spec<N>, Optional<Spec<N>>>]: ArgValues[Spec<N>[K] & ArgKind];
} & {
  -readonly [K in Optional<Spec<N>>]?: ArgValues[Spec<N>[K] & ArgKind];
};

export type CommandAnswer<N extends CommandName> = Exclude<Table[N]['answer'], undefined>;

/** The argument list of `invoke`: a command without arguments may be called with none. */
export type ArgsParam<N extends CommandName> = keyof Spec<N> extends never
  ? [args?: Record<string, never>]
  : [args: CommandArgs<N>];
