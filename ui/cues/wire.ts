// Plugs the cue views into the editor page: the list, the timeline's editing box, the tools row,
// the SRT buttons, and the commands of a cue's field and of the page that belong to cues.
import { currentCueIndex } from '../editor/cues';
import { commandContext, selection, showStatus, store } from '../editor/frame';
import { provideCommand, runCommand } from '../editor/commands';
import type { ChangeKind } from '../editor/store';
import { editorViews } from '../editor/views';
import { isTablet } from '../shell/platform';
import { timeline } from '../timeline/view';
import { CueEditBox } from './box';
import type { CueEnv } from './env';
import { chooseSrt, exportSrt, importSrt, type SrtSeam } from './files';
import { CueList } from './list';
import { TabletCues, wireTabletBars } from './tablet';
import { deleteSelectedCue, findNext, insertAfterCurrent, mergeCurrent, splitAtPlayhead } from './tools';

const el = <T extends HTMLElement = HTMLElement>(id: string): T | null => document.getElementById(id) as T | null;

export const cueEnv: CueEnv = {
  store,
  selection,
  status: showStatus,
  playhead: () => editorViews.playhead(),
  seek: (t) => editorViews.seek(t),
  playing: () => timeline.playhead.playing,
  run: (id) => runCommand(id, commandContext),
  reveal: (t) => timeline.reveal(t),
  tablet: isTablet,
};

let list: CueList | null = null;
let box: CueEditBox | null = null;

const srtSeam: SrtSeam = {
  store,
  status: showStatus,
  imported: () => {
    document.querySelector<HTMLElement>('[data-edtab="cues"]')?.click();
    timeline.zoomForProofread();
  },
};

/** The import flow of the materials hands a chosen or dropped .srt file over here. */
export function importSubtitleFile(path: string): Promise<void> {
  return importSrt(srtSeam, path);
}

function onChange(kind: ChangeKind): void {
  if (!list) return;
  if (kind === 'edit') return list.update();
  list.render();
  box?.sync();
}

function wireTools(cues: CueList): void {
  el('cue-split')?.addEventListener('click', () => splitAtPlayhead(cueEnv));
  el('cue-merge')?.addEventListener('click', () => mergeCurrent(cueEnv));
  el('cue-insert')?.addEventListener('click', () => void insertAfterCurrent(cueEnv, cues));
  el('cue-delete')?.addEventListener('click', () => deleteSelectedCue(cueEnv, commandContext));
  const follow = el<HTMLInputElement>('cue-follow');
  follow?.addEventListener('change', () => void (cues.follow = follow.checked));
  const find = el<HTMLInputElement>('cue-find');
  find?.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    findNext(cueEnv, cues, find);
  });
  el('btn-srt')?.addEventListener('click', () => void chooseSrt(srtSeam));
  el('btn-srt-out')?.addEventListener('click', () => void exportSrt(srtSeam));
}

/** Enter outside fields: the current cue in the timeline's box. */
function editCurrentCue(): void {
  const i = currentCueIndex(store.draft, selection.current, editorViews.playhead());
  const cue = store.draft.cues[i];
  if (cue) timeline.editCue(cue.id);
}

export function wireCues(): void {
  const root = el('cue-list');
  const tlView = el('tl-view');
  if (!root) return;
  list = new CueList(root, cueEnv);
  if (tlView) {
    box = new CueEditBox(tlView, timeline, cueEnv);
    timeline.setCueBox(box);
  }
  selection.on(() => list?.markSelection());
  timeline.playhead.on((t) => list?.highlight(t));
  wireTools(list);
  provideCommand('edit-cue', editCurrentCue);
  const tablet = isTablet ? wireTablet(list) : null;
  editorViews.register({ name: 'cues', lists: onChange, collapse: () => tablet?.collapse() ?? false });
}

function wireTablet(cues: CueList): TabletCues | null {
  const page = el('editor');
  if (!page) return null;
  const tablet = new TabletCues({
    env: cueEnv,
    list: cues,
    page,
    insert: () => void insertAfterCurrent(cueEnv, cues),
    remove: () => deleteSelectedCue(cueEnv, commandContext),
    proofread: () => timeline.zoomForProofread(),
  });
  selection.on(() => tablet.selectionChanged());
  timeline.onEditCueText = (id) => tablet.editCueText(id);
  wireTabletBars(tablet);
  return tablet;
}

export function cueList(): CueList | null {
  return list;
}
