// The library the home-page benchmarks list: 1,000 drafts of about 200 KB each, newest first.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { draftJson, newDraft } from '../../ui/model/draft';

export const LIBRARY_DRAFTS = 1_000;
const DRAFT_BYTES = 200_000;
const WORDS = ['今天我们来讲一下', '字幕校对', 'the quick brown fox', '时间轴', '导出视频', '声音', '你好，世界'];

/** Writes the drafts into the data folder `dataDir` (the one holding `drafts/`). */
export function seedLibrary(dataDir: string): void {
  for (let i = 0; i < LIBRARY_DRAFTS; i++) {
    const d = newDraft(`草稿 ${i}`);
    d.updatedAt = Date.now() - i * 60_000;
    let size = 0;
    for (let c = 0; size < DRAFT_BYTES; c++) {
      const text = [0, 1, 2, 3].map((k) => WORDS[(c * 7 + k * 3 + i) % WORDS.length]).join('');
      d.cues.push({ id: `c${c}`, start: c * 2.5, end: c * 2.5 + 2.2, text });
      size += 60 + text.length * 3;
    }
    const dir = join(dataDir, 'drafts', d.id);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'draft.json'), draftJson(d));
  }
}
