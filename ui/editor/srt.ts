// SRT subtitle files: reading their bytes and text, and the draft side of importing one.
import { invoke } from '../host';
import { baseName, newId } from '../model';
import type { Cue, Material } from '../model';
import type { DraftStore } from './store';
import { sortByStart } from './tracks';

export interface ParsedCue {
  start: number;
  end: number;
  text: string;
}

export const BAD_TIME = '时间格式不对: ';
const ARROW = '-->';
const TIME = /(\d+):(\d+):(\d+)[,.](\d+)/;

/** hh:mm:ss,fff anywhere in the text; the digits after the comma are a decimal fraction. */
function readTime(part: string): number {
  const m = TIME.exec(part.trim());
  if (!m) throw new Error(BAD_TIME + part);
  return Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) + Number(`0.${m[4]}`);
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

function decoderFor(bytes: Uint8Array): TextDecoder | null {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le');
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be');
  return null;
}

/**
 * Text of a subtitle file from its bytes. Files from Chinese users often come as GBK/GB18030 or
 * as UTF-16 with a byte-order mark: UTF-8 is tried first, then UTF-16 by its mark, then GB18030
 * (a superset of GBK that accepts any byte sequence).
 */
export function decodeSubtitleBytes(bytes: Uint8Array): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    /* not UTF-8 */
  }
  const utf16 = decoderFor(bytes);
  if (utf16) return utf16.decode(bytes);
  return new TextDecoder('gb18030').decode(bytes);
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

export function importedMessage(count: number): string {
  return `导入了 ${count} 条字幕`;
}

export interface SubtitleFile {
  path: string;
  size: number;
}

/**
 * One history step: the draft's cues become the parsed ones (with new ids, repaired), and the
 * file joins the materials unless a subtitle material of that path is there already.
 */
export function replaceCuesFromSrt(store: DraftStore, file: SubtitleFile, parsed: readonly ParsedCue[]): void {
  const cues: Cue[] = repairCues(parsed.map((cue) => ({ id: newId(), start: cue.start, end: cue.end, text: cue.text })));
  store.commit('structure', (draft) => {
    draft.cues = cues;
    if (draft.materials.some((m) => m.kind === 'srt' && m.path === file.path)) return;
    const material: Material = { id: newId(), kind: 'srt', name: baseName(file.path), path: file.path, size: file.size, duration: 0 };
    draft.materials.push(material);
  });
}

/**
 * The data side of importing an SRT file: read, decode and parse it, then replace the cues.
 * Returns the number of cues the file holds (before repairs). A parse failure changes nothing.
 */
export async function importSrtFile(store: DraftStore, path: string): Promise<number> {
  const info = await invoke('file_info', { path });
  const bytes = await invoke('read_file', { path });
  const parsed = parseSrt(decodeSubtitleBytes(new Uint8Array(bytes)));
  replaceCuesFromSrt(store, { path, size: info.size }, parsed);
  return parsed.length;
}
