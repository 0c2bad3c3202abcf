// The main variant's editing steps: the cue list and the timeline's editing box, timeline edits
// with undo and redo, the video clip, and saving and reading back.
import { loadDraftEntries, type Draft } from '../model';
import { store } from '../editor/frame';
import { insertCue, mergeCue, splitCue } from '../editor/cues';
import { deleteItem, moveItem, placeMaterial, splitItem, trimItem } from '../editor/timeline-ops';
import { cueList } from '../cues/wire';
import { timeline } from '../timeline/view';
import { mouse, press, timelinePoint, typeInto } from './dom';
import { bounded, sleep } from './io';
import type { MainCtx } from './main';
import { MAIN } from './texts';

const SAVED_NAME = '自检草稿（已保存）';
const AUDIO_SPLIT_AT = 100;
const VIDEO_AT = 5;
const EPS = 1e-6;
const SAVE_MS = 30_000;

const cuesJson = (): string => JSON.stringify(store.draft.cues);
const tracksJson = (): string => JSON.stringify([store.draft.visual, store.draft.audio, store.draft.texts]);

function listField(id: string): HTMLInputElement | null {
  const list = cueList();
  if (!list) return null;
  list.focusCue(id, undefined, false);
  const f = document.activeElement;
  return f instanceof HTMLInputElement && f.classList.contains('tx') ? f : null;
}

/** The cue list shows only on its tab; a draft opened without materials starts on the other. */
function showCueTab(): void {
  document.querySelector<HTMLElement>('[data-edtab="cues"]')?.click();
}

export async function cueListRender(ctx: MainCtx): Promise<void> {
  showCueTab();
  const list = cueList();
  const space = document.querySelector<HTMLElement>('.cue-space');
  if (!list || !space) throw new Error('没有字幕列表');
  const rows = Math.round(parseFloat(space.style.height) / list.rowHeight);
  ctx.run.measure('cueRows', rows);
  ctx.run.check(rows === store.draft.cues.length && rows > 0, MAIN.cueRows);
}

export async function cueOps(ctx: MainCtx): Promise<void> {
  const { run } = ctx;
  const cues = store.draft.cues;
  if (cues.length < 3) throw new Error('字幕少于 3 条');
  const first = { ...cues[0]! };
  const original = first.text;
  showCueTab();
  const field = listField(first.id);
  if (!field) throw new Error('字幕输入框没有拿到焦点');
  store.breakCoalesce();
  typeInto(field, '甲乙');
  const typed = original + '甲乙';
  run.check(store.draft.cues[0]!.text === typed, MAIN.editText);
  store.undo();
  run.check(store.draft.cues[0]!.text === original, MAIN.typingCoalesced);
  store.redo();
  run.check(store.draft.cues[0]!.text === typed, MAIN.redo);
  store.breakCoalesce();

  const before = cuesJson();
  const n = store.draft.cues.length;
  const c = { ...store.draft.cues[1]! };
  const mid = (c.start + c.end) / 2;
  const chars = [...c.text];
  const cursor = Math.max(1, Math.floor(chars.length / 2));
  splitCue(store, 1, mid, cursor);
  const [a, b] = [store.draft.cues[1]!, store.draft.cues[2]!];
  run.check(store.draft.cues.length === n + 1, MAIN.splitCount);
  run.check(Math.abs(a.end - mid) < EPS && Math.abs(b.start - mid) < EPS, MAIN.splitTime);
  run.check(a.text === chars.slice(0, cursor).join('') && b.text === chars.slice(cursor).join(''), MAIN.splitText);
  mergeCue(store, 1);
  run.check(store.draft.cues.length === n && store.draft.cues[1]!.end === c.end, MAIN.merged);
  const last = store.draft.cues.at(-1)!;
  const added = insertCue(store, store.draft.cues.length - 1, last.end + 1);
  run.check(added !== null && store.draft.cues.length === n + 1, MAIN.inserted);
  store.undo();
  store.undo();
  store.undo();
  run.check(cuesJson() === before, MAIN.undoThree);

  const f0 = listField(store.draft.cues[0]!.id);
  if (f0) press(f0, 'ArrowDown');
  await sleep(30);
  const active = document.activeElement;
  const second = store.draft.cues[1]!;
  run.check(active instanceof HTMLInputElement && active.value === second.text, MAIN.arrowDown);
  cueList()?.leave();
  await cueBox(ctx);
}

/** The editing box over the timeline: opened by a double click on a cue block. */
async function cueBox(ctx: MainCtx): Promise<void> {
  const { run } = ctx;
  // The store edits its cue records in place: keep the text as it was.
  const cue = { ...store.draft.cues[2]! };
  timeline.reveal(cue.start);
  timeline.draw();
  const at = timelinePoint('cue', (cue.start + cue.end) / 2);
  mouse('dblclick', at, 0);
  await sleep(30);
  const box = document.querySelector<HTMLInputElement>('.tl-editor');
  const open = !!box && !box.hidden && box.value === cue.text && timeline.isEditing();
  run.check(open, MAIN.boxOpens);
  if (!box || !open) {
    timeline.closeEditor();
    return;
  }
  store.breakCoalesce();
  typeInto(box, '丙');
  run.check(store.draft.cues[2]!.text === cue.text + '丙', MAIN.boxTypes);
  press(box, 'Enter');
  await sleep(30);
  const next = store.draft.cues[3];
  run.check(!!next && timeline.isEditing() && box.value === next.text, MAIN.boxEnter);
  timeline.editCue(cue.id);
  await sleep(10);
  press(box, 'z', { ctrl: true });
  await sleep(30);
  run.check(store.draft.cues[2]!.text === cue.text && box.value === cue.text, MAIN.boxUndo);
  press(box, 'Escape');
  await sleep(30);
  run.check(!timeline.isEditing() && box.hidden, MAIN.boxEsc);
}

export async function timelineEdit(ctx: MainCtx): Promise<void> {
  const { run } = ctx;
  const audioClip = store.draft.audio[0];
  if (!audioClip) throw new Error('没有音频片段');
  const before = tracksJson();
  const steps = store.draft.audio.length;
  const second = splitItem(store, { kind: 'audio', id: audioClip.id }, AUDIO_SPLIT_AT);
  const b = store.draft.audio.find((c) => c.id === second?.id);
  const a = store.draft.audio.find((c) => c.id === audioClip.id);
  run.check(
    !!a && !!b && Math.abs(b.in - AUDIO_SPLIT_AT) < EPS && store.draft.audio.length === steps + 1,
    MAIN.audioSplit,
  );
  if (!a || !b || !second) return;
  // Pull the second part's start back over the first: the trim must stop at the first's end.
  trimItem(store, second, 'start', AUDIO_SPLIT_AT - 20);
  const b2 = store.draft.audio.find((c) => c.id === b.id)!;
  run.check(b2.start >= a.start + a.duration - EPS, MAIN.trimStops);
  // Move the first part onto the second: it must not end up overlapping it.
  moveItem(store, { kind: 'audio', id: a.id }, 30);
  const a3 = store.draft.audio.find((c) => c.id === a.id)!;
  const b3 = store.draft.audio.find((c) => c.id === b.id)!;
  run.check(a3.start + a3.duration <= b3.start + EPS || a3.start >= b3.start + b3.duration - EPS, MAIN.moveStops);
  for (let i = 0; i < 3 && tracksJson() !== before; i++) store.undo();
  run.check(tracksJson() === before, MAIN.timelineUndo);
}

/** Splits the picture and takes the undo back; then cuts the room the video will fill. */
export async function clipOps(ctx: MainCtx): Promise<void> {
  const pic = store.draft.visual[0];
  if (!pic) return;
  const before = tracksJson();
  const cut = splitItem(store, { kind: 'visual', id: pic.id }, pic.start + pic.duration / 2);
  if (!cut || store.draft.visual.length !== 2) throw new Error('图片片段拆不开');
  store.undo();
  ctx.run.check(tracksJson() === before, MAIN.timelineUndo);
  const video = ctx.video;
  if (!video) return;
  const gap = splitItem(store, { kind: 'visual', id: pic.id }, VIDEO_AT);
  const after = gap && splitItem(store, gap, VIDEO_AT + video.duration);
  if (!gap || !after) throw new Error('图片片段拆不开');
  deleteItem(store, gap);
}

export async function videoClip(ctx: MainCtx): Promise<void> {
  const video = ctx.video;
  if (!video) return;
  const placed = placeMaterial(store, video, VIDEO_AT);
  const clip = store.draft.visual.find((c) => c.id === placed?.id);
  ctx.run.check(!!clip && Math.abs(clip.start - VIDEO_AT) < EPS && clip.muted, MAIN.videoMuted);
  if (!clip) return;
  // Its own sound at half volume, so the export shows the mix.
  store.commit('edit', (d) => {
    const c = d.visual.find((x) => x.id === clip.id)!;
    c.muted = false;
    c.volume = 0.5;
  });
}

function withoutStamp(d: Draft): string {
  const { updatedAt: _u, ...rest } = d;
  return JSON.stringify(rest);
}

export async function saveReload(ctx: MainCtx): Promise<void> {
  store.commit('edit', (d) => void (d.name = SAVED_NAME));
  if (!(await bounded(store.save(), SAVE_MS, '保存超时'))) throw new Error('保存失败');
  const entries = await loadDraftEntries();
  const found = entries.find((e) => e.dir === ctx.dir);
  ctx.run.check(!!found && found.draft.name === SAVED_NAME, MAIN.saved);
  ctx.run.check(!!found && withoutStamp(found.draft) === withoutStamp(store.draft), MAIN.reloaded);
}
