import { describe, expect, it } from 'vitest';
import { draftJson } from '../model';
import type { Material } from '../model';
import { mkAudio, mkClip } from '../model/testing/drafts';
import { EDITOR_COMMANDS, bindToolbar, commandForKey } from './commands';
import type { CommandContext, CommandId } from './commands';
import { DEFAULT_IMAGE_SCALE, IMAGE_SCALE_KEY, rememberImageScale, rememberedImageScale } from './image-scale';
import { SelectionState } from './selection';
import { snapshotJson } from './snapshot';
import { mkCue, mkStore } from './testing/store';
import type { Harness } from './testing/store';
import {
  addText,
  deleteItem,
  moveItem,
  placeMaterial,
  setClipVolume,
  splitItem,
  toggleTrackSwitch,
  trimItem,
  volumeFromLine,
} from './timeline-ops';
import { findItem, lockMessage } from './tracks';
import type { Selection } from './tracks';

const media = (id: string, kind: Material['kind'], duration: number): Material => ({
  id,
  kind,
  name: `${id}.x`,
  path: `/m/${id}.x`,
  size: 1,
  duration,
});
const rec = media('rec', 'audio', 300);
const vid = media('vid', 'video', 20);
const pic = media('pic', 'image', 0);

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}

/** A recording of 300 s placed at 0 and split at 100. */
function splitRecording(): Harness & { second: Selection } {
  const h = mkStore({ materials: [rec] });
  const first = placeMaterial(h.store, rec, 0)!;
  const second = splitItem(h.store, first, 100)!;
  return { ...h, second };
}

describe('split, trim and move of a recording', () => {
  it('split at 100 gives [0,100) in 0 and [100,300) in 100', () => {
    const { store } = splitRecording();
    expect(store.draft.audio.map((c) => [c.start, c.duration, c.in])).toEqual([
      [0, 100, 0],
      [100, 200, 100],
    ]);
  });

  it('trimming the second piece to 90 cannot cover the first; moving the first to 5 cannot overlap; three undos restore', () => {
    const { store, second } = splitRecording();
    const first = { kind: 'audio' as const, id: store.draft.audio[0]!.id };
    trimItem(store, second, 'start', 90);
    expect(findItem(store.draft, second)).toMatchObject({ start: 100, in: 100, duration: 200 });
    moveItem(store, first, 5);
    expect(findItem(store.draft, first)).toMatchObject({ start: 0 });
    const placedOnly = snapshotJson(store.undoStack[1]!);
    store.undo();
    store.undo();
    store.undo();
    expect(draftJson(store.draft)).toBe(placedOnly);
  });

  it('trimming the start keeps the media under every remaining point and stops at the media start', () => {
    const { store, second } = splitRecording();
    trimItem(store, second, 'start', 150);
    expect(findItem(store.draft, second)).toMatchObject({ start: 150, in: 150, duration: 150 });
    const late = mkStore({ materials: [rec], audio: [{ ...mkAudio('x', 'rec', 150, 10), in: 50 }] }).store;
    trimItem(late, { kind: 'audio', id: 'x' }, 'start', 20);
    expect(late.draft.audio[0]).toMatchObject({ start: 100, in: 0, duration: 60 });
  });

  it('refuses splits 0.1 s or less from an edge, and a split of a locked track', () => {
    const { store, second } = splitRecording();
    expect(splitItem(store, second, 100.1)).toBeNull();
    expect(splitItem(store, second, 299.95)).toBeNull();
    store.draft.trackLock.audio = true;
    expect(splitItem(store, second, 200)).toBeNull();
    expect(store.undoStack).toHaveLength(2);
  });
});

describe('trim bounds', () => {
  const cases: [string, Material, number, number, number][] = [
    // name, material, clip in-point, trim-end target, expected end
    ['a video stops at the end of its media', vid, 0, 50, 22],
    ['a video cut from later in its media stops sooner by its in-point', vid, 5, 50, 17],
    ['an image stretches up to the next clip', pic, 0, 50, 30],
    ['an image never shrinks below 0.1 s', pic, 0, 0, 2.1],
  ];
  it.each(cases)('%s', (_name, material, inPoint, t, end) => {
    const { store } = mkStore({
      materials: [material],
      visual: [{ ...mkClip('v', material.id, 2, 5), in: inPoint }, mkClip('next', 'other', 30, 5)],
    });
    trimItem(store, { kind: 'visual', id: 'v' }, 'end', t);
    const clip = store.draft.visual[0]!;
    expect(clip.start + clip.duration).toBeCloseTo(end, 9);
  });

  it('a clip whose material is missing trims freely between neighbours', () => {
    const { store } = mkStore({ visual: [mkClip('v', 'gone', 10, 5)] });
    trimItem(store, { kind: 'visual', id: 'v' }, 'start', 1);
    expect(store.draft.visual[0]).toMatchObject({ start: 1, in: -9, duration: 14 });
  });

  it('texts ignore each other and keep 0.1 s; cues stay between their neighbours', () => {
    const { store } = mkStore({
      texts: [
        { id: 't', text: 'x', start: 5, duration: 3, style: {} as never },
        { id: 'u', text: 'y', start: 0, duration: 10, style: {} as never },
      ],
      cues: [mkCue('a', 0, 2, 'a'), mkCue('b', 3, 5, 'b'), mkCue('c', 6, 8, 'c')],
    });
    trimItem(store, { kind: 'text', id: 't' }, 'start', -4);
    expect(store.draft.texts[0]).toMatchObject({ start: 0, duration: 8 });
    trimItem(store, { kind: 'text', id: 't' }, 'end', -1);
    expect(store.draft.texts[0]!.duration).toBeCloseTo(0.1, 9);
    trimItem(store, { kind: 'cue', id: 'b' }, 'start', 1);
    trimItem(store, { kind: 'cue', id: 'b' }, 'end', 7);
    expect(store.draft.cues[1]).toMatchObject({ start: 2, end: 6 });
    trimItem(store, { kind: 'cue', id: 'b' }, 'start', 9);
    expect(store.draft.cues[1]!.start).toBeCloseTo(5.9, 9);
  });
});

describe('moves', () => {
  const track = () => [mkClip('a', 'm', 0, 10), mkClip('b', 'm', 14, 4), mkClip('c', 'm', 20, 10)];
  const cases: [string, number, number][] = [
    // name, wanted start of b (length 4), resulting start
    ['a free spot is taken as it is', 40, 40],
    ['dropped over the end of a, it lands flush after a', 8, 10],
    ['dropped over the start of c, it lands flush before c', 18, 16],
    ['a negative start is held at 0 and then pushed after a', -3, 10],
  ];
  it.each(cases)('%s', (_n, t, start) => {
    const { store } = mkStore({ visual: track() });
    moveItem(store, { kind: 'visual', id: 'b' }, t, 'drag:1');
    expect(store.draft.visual.find((c) => c.id === 'b')!.start).toBe(start);
    expect(store.draft.visual.map((c) => c.start)).toEqual(
      [...store.draft.visual.map((c) => c.start)].sort((x, y) => x - y),
    );
  });

  it('a clip squeezed between two neighbours with too little room is refused, but the drag still makes its step', () => {
    const { store } = mkStore({ visual: [mkClip('a', 'm', 0, 10), mkClip('b', 'm', 11, 8), mkClip('c', 'm', 25, 10)] });
    moveItem(store, { kind: 'visual', id: 'a' }, 15, 'drag:2');
    expect(store.draft.visual.map((c) => [c.id, c.start])).toEqual([
      ['a', 0],
      ['b', 11],
      ['c', 25],
    ]);
    expect(store.undoStack).toHaveLength(1);
  });

  it('cues keep their length and never pass a neighbour; texts go anywhere from 0', () => {
    const { store } = mkStore({
      cues: [mkCue('a', 0, 2, 'a'), mkCue('b', 3, 5, 'b'), mkCue('c', 6, 8, 'c')],
      texts: [{ id: 't', text: 'x', start: 5, duration: 3, style: {} as never }],
    });
    moveItem(store, { kind: 'cue', id: 'b' }, 10);
    expect(store.draft.cues[1]).toMatchObject({ start: 4, end: 6 });
    moveItem(store, { kind: 'cue', id: 'b' }, 0);
    expect(store.draft.cues[1]).toMatchObject({ start: 2, end: 4 });
    moveItem(store, { kind: 'text', id: 't' }, -2);
    expect(store.draft.texts[0]!.start).toBe(0);
  });
});

describe('placing materials', () => {
  it('a video placed at 5 s beside existing audio starts at 5, muted, at scale 1', () => {
    const { store } = mkStore({ materials: [vid], audio: [mkAudio('x', 'rec', 30, 10)] });
    const sel = placeMaterial(store, vid, 5)!;
    expect(findItem(store.draft, sel)).toMatchObject({
      start: 5,
      in: 0,
      duration: 20,
      muted: true,
      scale: 1,
      x: 0,
      y: 0,
    });
  });

  it('images run to the end of the sound or 5 s, at the remembered scale', () => {
    const { store } = mkStore({ materials: [pic], audio: [mkAudio('x', 'rec', 0, 42)] });
    const a = placeMaterial(store, pic, 2, 0.5)!;
    expect(findItem(store.draft, a)).toMatchObject({ start: 2, duration: 40, scale: 0.5, muted: false });
    const b = placeMaterial(store, pic, 41.5, 0.5)!;
    expect(findItem(store.draft, b)).toMatchObject({ start: 42, duration: 5 });
  });

  it('a taken place sends the clip to the track end; no time means the track end', () => {
    const { store } = mkStore({ materials: [rec], audio: [mkAudio('x', 'rec', 0, 10), mkAudio('y', 'rec', 50, 10)] });
    expect(findItem(store.draft, placeMaterial(store, rec, 5))).toMatchObject({ start: 60 });
    expect(findItem(store.draft, placeMaterial(store, rec))).toMatchObject({ start: 360 });
  });

  it('refuses subtitle files and locked tracks', () => {
    const { store } = mkStore({ trackLock: { text: false, cue: false, visual: true, audio: false } });
    expect(() => placeMaterial(store, media('s', 'srt', 0))).toThrow('SRT 不能放上时间线');
    expect(placeMaterial(store, vid, 0)).toBeNull();
    expect(store.canUndo()).toBe(false);
  });

  it('remembers only positive image scales', () => {
    expect(rememberedImageScale(memoryStorage())).toBe(DEFAULT_IMAGE_SCALE);
    for (const bad of ['0', '-1', 'abc', '', 'NaN']) {
      expect(rememberedImageScale(memoryStorage({ [IMAGE_SCALE_KEY]: bad }))).toBe(0.79);
    }
    const storage = memoryStorage();
    rememberImageScale(1.25, storage);
    rememberImageScale(-2, storage);
    expect(rememberedImageScale(storage)).toBe(1.25);
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    expect(rememberedImageScale(broken)).toBe(0.79);
    expect(() => rememberImageScale(2, broken)).not.toThrow();
  });
});

describe('other operations', () => {
  it('split texts sort by start; deletes leave neighbours; volumes stay within 0..2', () => {
    const { store } = mkStore({
      texts: [
        { id: 't', text: 'x', start: 0, duration: 10, style: { color: '#FFFFFF' } as never },
        { id: 'u', text: 'y', start: 4, duration: 1, style: {} as never },
      ],
      audio: [mkAudio('a', 'rec', 0, 5), mkAudio('b', 'rec', 5, 5)],
    });
    const piece = splitItem(store, { kind: 'text', id: 't' }, 6)!;
    expect(store.draft.texts.map((t) => [t.start, t.duration])).toEqual([
      [0, 6],
      [4, 1],
      [6, 4],
    ]);
    expect(store.draft.texts[2]!.id).toBe(piece.id);
    // A deep copy: changing one piece's style leaves the other alone.
    store.draft.texts[2]!.style.color = '#000000';
    expect(store.draft.texts[0]!.style.color).toBe('#FFFFFF');
    deleteItem(store, { kind: 'audio', id: 'a' });
    expect(store.draft.audio.map((c) => [c.id, c.start])).toEqual([['b', 5]]);
    setClipVolume(store, { kind: 'audio', id: 'b' }, 3, 'vol:1');
    expect(store.draft.audio[0]!.volume).toBe(2);
  });

  it.each([
    [100, 100, 0],
    [100, 85.5, 1],
    [100, 90, 0.69],
    [100, 0, 2],
    [100, 120, 0],
  ])('the volume line at bottom %s with the pointer at %s gives %s', (bottom, y, v) => {
    expect(volumeFromLine(bottom, y)).toBe(v);
  });

  it('lock refusals make no history step', () => {
    const { store } = mkStore({
      audio: [mkAudio('a', 'rec', 0, 5)],
      cues: [mkCue('c', 0, 2, 'x')],
      trackLock: { text: true, cue: true, visual: false, audio: true },
    });
    const a: Selection = { kind: 'audio', id: 'a' };
    deleteItem(store, a);
    trimItem(store, a, 'end', 1);
    moveItem(store, a, 3);
    setClipVolume(store, a, 0.5);
    expect(splitItem(store, { kind: 'cue', id: 'c' }, 1)).toBeNull();
    expect(addText(store, 0, {} as never)).toBeNull();
    expect(store.canUndo()).toBe(false);
    expect(lockMessage('cue')).toBe('字幕轨锁住了，先点轨道头的锁解开');
  });

  it('toggles switches as edit steps and ignores switches a track does not have', () => {
    const { store } = mkStore();
    const selection = new SelectionState();
    toggleTrackSwitch(store, selection, 'solo', 'audio');
    toggleTrackSwitch(store, selection, 'eye', 'audio');
    toggleTrackSwitch(store, selection, 'mute', 'text');
    expect(store.draft.trackSolo.audio).toBe(true);
    expect('audio' in store.draft.trackHide).toBe(false);
    expect(store.undoStack).toHaveLength(1);
  });
});

function commandContext(h: Harness, playhead: number) {
  const selection = new SelectionState();
  const messages: string[] = [];
  const ctx: CommandContext = { store: h.store, selection, playhead: () => playhead, status: (t) => messages.push(t) };
  const run = (id: CommandId) => EDITOR_COMMANDS[id].run!(ctx);
  return { selection, messages, run, ctx };
}

describe('toolbar commands', () => {
  it('new text at the start: 3 s, white, centred, no outline, selected', () => {
    const h = mkStore();
    const { selection, run } = commandContext(h, 0);
    run('tl-text');
    const text = h.store.draft.texts[0]!;
    expect(text).toMatchObject({ text: '默认文本', start: 0, duration: 3 });
    expect(text.style).toMatchObject({ color: '#FFFFFF', x: 0, y: 0, strokeOn: false });
    expect(selection.current).toEqual({ kind: 'text', id: text.id });
  });

  it('split 0.05 s after the start is refused with its message; in the middle it selects the second piece', () => {
    const h = mkStore({ visual: [mkClip('v', 'm', 10, 10)] });
    const near = commandContext(h, 10.05);
    near.selection.set({ kind: 'visual', id: 'v' });
    near.run('tl-split');
    expect(near.messages).toEqual(['播放头不在选中片段的中间']);
    expect(h.store.canUndo()).toBe(false);
    const mid = commandContext(h, 15);
    mid.selection.set({ kind: 'visual', id: 'v' });
    mid.run('tl-split');
    expect(mid.selection.current).toEqual({ kind: 'visual', id: h.store.draft.visual[1]!.id });
  });

  it('split without a selection takes the cue under the playhead', () => {
    const h = mkStore({ cues: [mkCue('c', 0, 4, '一二三四')] });
    const { run, messages, selection } = commandContext(h, 1);
    run('tl-split');
    expect(h.store.draft.cues.map((c) => c.text)).toEqual(['一', '二三四']);
    expect(selection.current?.kind).toBe('cue');
    const empty = commandContext(mkStore(), 1);
    empty.run('tl-split');
    expect([...messages, ...empty.messages]).toEqual(['先选中要拆分的片段']);
  });

  it('trims to the playhead only when it is more than 0.05 s inside, then breaks coalescing', () => {
    const h = mkStore({ materials: [pic], visual: [mkClip('v', 'pic', 10, 10)] });
    const { selection, messages, run } = commandContext(h, 12);
    run('tl-trim-left');
    selection.set({ kind: 'visual', id: 'v' });
    run('tl-trim-left');
    expect(h.store.draft.visual[0]).toMatchObject({ start: 12, duration: 8 });
    expect(h.store.lastKey).toBe('');
    const late = commandContext(h, 19.96);
    late.selection.set({ kind: 'visual', id: 'v' });
    late.run('tl-trim-right');
    expect([...messages, ...late.messages]).toEqual(['先选中要裁剪的片段', '播放头不在选中片段的中间']);
  });

  it('locking the selected clip’s track clears the selection; delete then asks for one', () => {
    const h = mkStore({ audio: [mkAudio('a', 'rec', 0, 5)], texts: [] });
    const { selection, messages, run } = commandContext(h, 1);
    selection.set({ kind: 'audio', id: 'a' });
    toggleTrackSwitch(h.store, selection, 'lock', 'audio');
    expect(selection.current).toBeNull();
    run('tl-delete');
    h.store.draft.trackLock.text = true;
    run('tl-text');
    expect(messages).toEqual(['先选中要删除的片段', '文字轨锁住了，先点轨道头的锁解开']);
    expect(h.store.draft.audio).toHaveLength(1);
  });

  it('maps keys to commands: ⌘B always, Q/W/Delete only with a selection', () => {
    const key = (k: string, mod = false, shift = false) => ({ key: k, mod, shift });
    expect(commandForKey(key('B', true), false)?.id).toBe('tl-split');
    expect(commandForKey(key('b'), true)).toBeNull();
    expect(commandForKey(key('b', true, true), true)).toBeNull();
    expect(commandForKey(key('Q', false, true), true)?.id).toBe('tl-trim-left');
    expect(commandForKey(key('w'), false)).toBeNull();
    expect(commandForKey(key('Delete'), true)?.id).toBe('tl-delete');
    expect(commandForKey(key('Backspace'), true)?.id).toBe('tl-delete');
    expect(commandForKey(key('q', true), true)).toBeNull();
  });

  it('wires the toolbar buttons present: tooltip with the platform’s key names, click runs', () => {
    const h = mkStore();
    const { ctx, messages } = commandContext(h, 0);
    const clicks = new Map<string, () => void>();
    const button = (id: string) => ({
      title: '',
      addEventListener: (_t: 'click', run: () => void) => void clicks.set(id, run),
    });
    const buttons = { 'tl-delete': button('tl-delete'), 'tl-text': button('tl-text') } as Record<
      string,
      ReturnType<typeof button>
    >;
    bindToolbar(
      (id) => buttons[id] ?? null,
      ctx,
      (title) => title.replace('⌫', 'Delete'),
    );
    expect(buttons['tl-delete']!.title).toBe('删除选中的片段（Delete）');
    clicks.get('tl-delete')!();
    clicks.get('tl-text')!();
    expect(messages).toEqual(['先选中要删除的片段']);
    expect(h.store.draft.texts).toHaveLength(1);
  });
});
