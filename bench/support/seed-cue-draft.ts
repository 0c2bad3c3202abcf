// Writes the 5,000-cue draft the editor benchmarks open into the data folder named by KV_DATA_DIR
// (for the window runs, where no test runner seeds it).
import { newDraft } from '../../ui/model/draft';
import { seedDraft } from '../../e2e/support/timeline';

const count = Number(process.env.KV_CUES ?? 5000);
const draft = newDraft('五千条');
for (let i = 0; i < count; i++)
  draft.cues.push({ id: `c${i}`, start: i * 2, end: i * 2 + 1.6, text: `第 ${i + 1} 句字幕，校对用的文字` });
seedDraft(process.env.KV_DATA_DIR!, draft);
