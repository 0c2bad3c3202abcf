// SRT subtitle files: reading their bytes and text, and the draft side of importing one.
import { invoke } from '../host';
import { baseName, newId } from '../model';
import type { Cue, Material } from '../model';
import type { DraftStore } from './store';
import { decodeSubtitle } from './subtitle-encoding';
import { sortByStart } from './tracks';

export interface ParsedCue {
  start: number;
  end: number;
  text: string;
}

export const BAD_TIME = '时间格式不对: ';
const ARROW = '-->';
/** A message quotes at most this much of a timing part (a junk file can make it megabytes long). */
const QUOTE_MAX = 100;

function isDigit(c: number): boolean {
  return c >= 48 && c <= 57;
}

/**
 * The first hh:mm:ss,fff in the text, as its four digit runs. A regular expression would do, but
 * it backtracks over every start inside a long digit run: a junk line of a million digits would
 * hold the page for minutes. The first match always begins at the start of a run and each field
 * is a whole run, so one pass over the runs finds it.
 */
function timeFields(text: string): [string, string, string, string] | null {
  const runs: { from: number; to: number }[] = [];
  for (let i = 0; i < text.length;) {
    if (!isDigit(text.charCodeAt(i))) {
      i++;
      continue;
    }
    const from = i;
    while (i < text.length && isDigit(text.charCodeAt(i))) i++;
    runs.push({ from, to: i });
  }
  const sepAfter = (r: { to: number }, allowed: string) => allowed.includes(text[r.to] ?? '\0');
  for (let k = 0; k + 3 < runs.length; k++) {
    const [h, m, sec, f] = [runs[k]!, runs[k + 1]!, runs[k + 2]!, runs[k + 3]!];
    if (
      sepAfter(h, ':') &&
      m.from === h.to + 1 &&
      sepAfter(m, ':') &&
      sec.from === m.to + 1 &&
      sepAfter(sec, ',.') &&
      f.from === sec.to + 1
    ) {
      return [h, m, sec, f].map((r) => text.slice(r.from, r.to)) as [string, string, string, string];
    }
  }
  return null;
}

function badTime(part: string): Error {
  return new Error(BAD_TIME + (part.length > QUOTE_MAX ? `${part.slice(0, QUOTE_MAX)}…` : part));
}

/** hh:mm:ss,fff anywhere in the text; the digits after the comma are a decimal fraction. */
function readTime(part: string): number {
  const m = timeFields(part.trim());
  if (!m) throw badTime(part);
  const t = Number(m[0]) * 3600 + Number(m[1]) * 60 + Number(m[2]) + Number(`0.${m[3]}`);
  if (!Number.isFinite(t)) throw badTime(part);
  return t;
}

/** The lines of one block that are not blank, collected while scanning. */
class Block {
  private timing: string | null = null;
  private text: string[] = [];

  add(line: string): void {
    if (line.trim() === '') return;
    // Anything before the timing line (the cue number) is ignored; later arrows are text.
    if (this.timing !== null) this.text.push(line);
    else if (line.includes(ARROW)) this.timing = line;
  }

  /** The block's cue, or null for a block without timing or text; then starts afresh. */
  take(): ParsedCue | null {
    const timing = this.timing;
    const text = this.text.join(' ').trim();
    this.timing = null;
    this.text = [];
    if (timing === null || text === '') return null;
    const [startPart = '', endPart = ''] = timing.split(ARROW);
    return { start: readTime(startPart), end: readTime(endPart), text };
  }
}

/**
 * Cues of an SRT text, sorted by start. Blocks are separated by empty lines (a line of spaces
 * does not separate them). Throws "时间格式不对: …" on an unreadable timing.
 */
export function parseSrt(text: string): ParsedCue[] {
  let normal = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  if (normal.includes('\r')) normal = normal.replace(/\r\n?/g, '\n');
  const cues: ParsedCue[] = [];
  const block = new Block();
  const finish = (): void => {
    const cue = block.take();
    if (cue) cues.push(cue);
  };
  for (const line of normal.split('\n')) {
    if (line === '') finish();
    else block.add(line);
  }
  finish();
  sortByStart(cues);
  return cues;
}

/** Text of a subtitle file from its bytes, in whichever encoding it plausibly is. */
export function decodeSubtitleBytes(bytes: Uint8Array): string {
  return decodeSubtitle(bytes);
}

/**
 * The cues an import keeps: sorted, each cut back to the next one's start, and the ones left
 * with no length dropped.
 */
export function repairCues<T extends { start: number; end: number }>(cues: readonly T[]): T[] {
  const sorted = cues.map((cue) => ({ ...cue }));
  sortByStart(sorted);
  for (let i = 0; i + 1 < sorted.length; i++) {
    const next = sorted[i + 1]!;
    if (sorted[i]!.end > next.start) sorted[i]!.end = next.start;
  }
  return sorted.filter((cue) => cue.end > cue.start);
}

/** The question asked before the import replaces existing cues. */
export function replaceCuesQuestion(count: number, path: string): string {
  return `现在已经有 ${count} 条字幕，用「${baseName(path)}」替换掉吗？（可以撤销）`;
}

export function noCuesMessage(path: string): string {
  return `「${baseName(path)}」里没有读到字幕`;
}

export function importedMessage(count: number): string {
  return `导入了 ${count} 条字幕`;
}

export interface SubtitleFile {
  path: string;
  size: number;
}

/** The draft's cues for parsed ones: new ids, repaired. */
export function importedCues(parsed: readonly ParsedCue[]): Cue[] {
  return repairCues(parsed.map((cue) => ({ id: newId(), start: cue.start, end: cue.end, text: cue.text })));
}

/**
 * One history step: the draft's cues become the given ones, and the file joins the materials
 * unless a subtitle material of that path is there already.
 */
export function commitImportedCues(store: DraftStore, file: SubtitleFile, cues: Cue[]): void {
  store.commit('structure', (draft) => {
    draft.cues = cues;
    if (draft.materials.some((m) => m.kind === 'srt' && m.path === file.path)) return;
    const material: Material = {
      id: newId(),
      kind: 'srt',
      name: baseName(file.path),
      path: file.path,
      size: file.size,
      duration: 0,
    };
    draft.materials.push(material);
  });
}

export function replaceCuesFromSrt(store: DraftStore, file: SubtitleFile, parsed: readonly ParsedCue[]): void {
  commitImportedCues(store, file, importedCues(parsed));
}

/** Lets the page draw between the stages of a long import, so no one stage holds it long. */
const breathe = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * The data side of importing an SRT file: read, decode and parse it, then replace the cues.
 * Returns the number of cues the file holds (before repairs). A parse failure changes nothing.
 */
export async function importSrtFile(store: DraftStore, path: string): Promise<number> {
  const info = await invoke('file_info', { path });
  const bytes = await invoke('read_file', { path });
  const text = decodeSubtitleBytes(new Uint8Array(bytes));
  await breathe();
  const parsed = parseSrt(text);
  // A file with no cue at all (a wrong file, binary junk) would wipe the cues for nothing.
  if (parsed.length === 0) throw new Error(noCuesMessage(path));
  await breathe();
  const cues = importedCues(parsed);
  await breathe();
  commitImportedCues(store, { path, size: info.size }, cues);
  return parsed.length;
}
