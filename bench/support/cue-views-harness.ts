// Page side of the cue views benchmark: the cue list of a 5,000-cue draft with the editor's own
// styles, its full render and its highlight while playing (the playhead advancing one 60 Hz frame
// per call, so most calls keep the same cue and some move to the next one and scroll).
import editorCss from '../../ui/styles/editor.css';
import { newDraft } from '../../ui/model/draft';
import { DraftStore, browserStoreEnv } from '../../ui/editor/store';
import { SelectionState } from '../../ui/editor/selection';
import { CueList } from '../../ui/cues/list';

const CUES = 5_000;
const CUE_LEN = 2;

const style = document.createElement('style');
style.textContent = editorCss;
document.head.appendChild(style);

const store = new DraftStore(browserStoreEnv(async () => {}));
const draft = newDraft('五千条');
for (let i = 0; i < CUES; i++)
  draft.cues.push({
    id: `c${i}`,
    start: i * CUE_LEN,
    end: i * CUE_LEN + 1.6,
    text: `第 ${i + 1} 句字幕，校对用的文字`,
  });
store.load({ dir: '/bench', draft });
let playhead = 0;
const root = document.createElement('div');
root.className = 'cue-list';
root.style.cssText = 'height:600px;width:420px;overflow:auto;position:relative';
document.body.appendChild(root);
const list = new CueList(root, {
  store,
  selection: new SelectionState(),
  status: () => {},
  playhead: () => playhead,
  seek: (t) => void (playhead = t),
  playing: () => true,
  run: () => false,
  reveal: () => {},
  tablet: false,
});

/** Milliseconds per full render, layout included (reading a row's box forces it). */
function render(rounds: number): number[] {
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    list.render();
    root.querySelector('li')?.getBoundingClientRect();
    times.push(performance.now() - t0);
  }
  return times;
}

/**
 * Milliseconds per highlight call over `seconds` of playing, layout included: every call, and
 * those that changed the marked cue (which scroll the list and draw rows).
 */
function highlight(seconds: number): { all: number[]; moves: number[] } {
  const all: number[] = [];
  const moves: number[] = [];
  let marked: string | undefined;
  for (let t = 0; t < seconds; t += 1 / 60) {
    playhead = t;
    const t0 = performance.now();
    list.highlight(t);
    const on = root.querySelector<HTMLElement>('li.on');
    on?.getBoundingClientRect();
    const ms = performance.now() - t0;
    all.push(ms);
    if (on?.dataset.id !== marked) moves.push(ms);
    marked = on?.dataset.id;
  }
  return { all, moves };
}

(window as unknown as { kvCues: unknown }).kvCues = { render, highlight };
