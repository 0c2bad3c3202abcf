import { describe, expect, it } from 'vitest';
import type { Material } from '../model';
import { defaultTextStyle } from '../model';
import { mkAudio, mkClip } from '../model/testing/drafts';
import { mkCue } from '../editor/testing/store';
import { xOfTime } from './geometry';
import { headHit, hoverAt, itemHit, volumeHit } from './hit-test';
import { mkRig } from './testing/host';
import { TRACK_NAMES } from '../editor/tracks';

const rec: Material = { id: 'rec', kind: 'audio', name: '录音.mp3', path: '/m/rec.mp3', size: 1, duration: 300 };
const pic: Material = { id: 'pic', kind: 'image', name: '图.png', path: '/m/pic.png', size: 1, duration: 0 };
const x = (rig: ReturnType<typeof mkRig>, t: number) => xOfTime(rig.vp, t);
const mid = (rig: ReturnType<typeof mkRig>, kind: 'text' | 'cue' | 'visual' | 'audio') => rig.row(kind).y + 6;

describe('hit tests', () => {
  it("grabs the left clip's end on the boundary between touching clips", () => {
    const rig = mkRig({ materials: [pic], visual: [mkClip('a', 'pic', 0, 10), mkClip('b', 'pic', 10, 10)] });
    const hit = itemHit(rig.scene(), x(rig, 10), mid(rig, 'visual'), 6);
    expect(hit).toMatchObject({ sel: { kind: 'visual', id: 'a' }, edge: 'end' });
    expect(itemHit(rig.scene(), x(rig, 10) + 7, mid(rig, 'visual'), 6)).toMatchObject({ sel: { id: 'b' }, edge: null });
    // Within the grab distance on the right side it is still the left clip's end.
    expect(itemHit(rig.scene(), x(rig, 10) + 5, mid(rig, 'visual'), 6)).toMatchObject({
      sel: { id: 'a' },
      edge: 'end',
    });
    expect(itemHit(rig.scene(), x(rig, 20) - 5, mid(rig, 'visual'), 6)).toMatchObject({
      sel: { id: 'b' },
      edge: 'end',
    });
  });

  it('offers no edges on a clip narrower than 18 px: pressing its end moves it', () => {
    const rig = mkRig({ materials: [pic], visual: [mkClip('a', 'pic', 5, 1.7)] });
    expect(itemHit(rig.scene(), x(rig, 6.65), mid(rig, 'visual'), 6)).toMatchObject({ edge: null });
    rig.press(x(rig, 6.65), mid(rig, 'visual'));
    rig.drag([[x(rig, 6.65) + 20, mid(rig, 'visual')]]);
    rig.release(x(rig, 6.65) + 20, mid(rig, 'visual'));
    expect(rig.store.draft.visual[0]).toMatchObject({ start: 7, duration: 1.7 });
  });

  it('misses locked rows and the heads, and finds the switches and the cover box there', () => {
    const rig = mkRig({ cues: [mkCue('c', 0, 5, '一')] });
    rig.store.draft.trackLock.cue = true;
    expect(itemHit(rig.scene(), x(rig, 2), mid(rig, 'cue'), 6)).toBeNull();
    const y = mid(rig, 'visual');
    expect(headHit(rig.scene(), 40, y)).toEqual({ kind: 'visual', part: 'switch', which: 'lock' });
    expect(headHit(rig.scene(), 99, y)).toEqual({ kind: 'visual', part: 'switch', which: 'solo' });
    expect(headHit(rig.scene(), 99, mid(rig, 'cue'))).toEqual({ kind: 'cue', part: 'head' });
    expect(headHit(rig.scene(), 150, y)).toEqual({ kind: 'visual', part: 'cover' });
  });

  it('tells the hover cursor and tooltip', () => {
    const rig = mkRig({ materials: [rec], audio: [mkAudio('s', 'rec', 0, 30)] });
    rig.store.draft.trackLock.text = true;
    const hover = (px: number, py: number) => hoverAt(rig.scene(), px, py, 6, TRACK_NAMES);
    const audio = rig.row('audio');
    expect(hover(x(rig, 10), audio.y + audio.h - 14.5)).toEqual({ cursor: 'ns-resize', title: '上下拖动调音量' });
    expect(hover(x(rig, 10), audio.y + 5)).toEqual({ cursor: 'grab', title: '' });
    expect(hover(x(rig, 30), audio.y + 5)).toEqual({ cursor: 'ew-resize', title: '' });
    expect(hover(38, mid(rig, 'text'))).toEqual({ cursor: 'pointer', title: '解锁轨道' });
    expect(hover(62, mid(rig, 'cue'))).toEqual({ cursor: 'pointer', title: '隐藏轨道（预览和导出都不显示）' });
    expect(hover(14, mid(rig, 'audio'))).toEqual({ cursor: 'default', title: '音频轨' });
    expect(hover(150, mid(rig, 'visual'))).toEqual({ cursor: 'pointer', title: '封面（点一下设置）' });
  });
});

describe('volume line', () => {
  it('gives 2 when dragged 29 px above the row bottom and 0 below it, all in one undo step', () => {
    const rig = mkRig({ materials: [rec], audio: [mkAudio('s', 'rec', 0, 30)] });
    const row = rig.row('audio');
    const bottom = row.y + row.h;
    expect(volumeHit(rig.scene(), x(rig, 10), bottom - 14.5, 6)).toMatchObject({ sel: { id: 's' }, bottom });
    expect(rig.press(x(rig, 10), bottom - 14.5)).toBe(true);
    expect(rig.selection.current).toEqual({ kind: 'audio', id: 's' });
    rig.drag([[x(rig, 10), bottom - 29]]);
    expect(rig.store.draft.audio[0]!.volume).toBe(2);
    rig.drag([[x(rig, 10), bottom + 20]]);
    expect(rig.store.draft.audio[0]!.volume).toBe(0);
    rig.release(x(rig, 10), bottom + 20);
    rig.store.undo();
    expect(rig.store.draft.audio[0]!.volume).toBe(1);
    expect(rig.store.canUndo()).toBe(false);
  });
});

describe('dragging items', () => {
  it('snaps a dragged end to the playhead, shows the guide, and removes it on release', () => {
    const rig = mkRig({ materials: [pic], visual: [mkClip('a', 'pic', 0, 20)] });
    rig.playhead = 30;
    const y = mid(rig, 'visual');
    rig.press(x(rig, 20), y);
    rig.drag([[x(rig, 29.5), y]]);
    expect(rig.store.draft.visual[0]!.duration).toBe(30);
    expect(rig.guide).toBe(30);
    rig.release(x(rig, 29.5), y);
    expect(rig.guide).toBeNull();
    rig.store.undo();
    expect(rig.store.draft.visual[0]!.duration).toBe(20);
  });

  it('moves a clip only after 3 px, snapping its start, with a closed hand; one undo puts it back', () => {
    const rig = mkRig({ materials: [pic], visual: [mkClip('a', 'pic', 0, 5), mkClip('b', 'pic', 20, 5)] });
    const y = mid(rig, 'visual');
    rig.press(x(rig, 22), y);
    rig.drag([[x(rig, 22) + 2, y]]);
    expect(rig.store.draft.visual[1]!.start).toBe(20);
    expect(rig.cursor).toBe('');
    rig.drag([
      [x(rig, 22) + 40, y],
      [x(rig, 22) - 146, y],
    ]);
    expect(rig.cursor).toBe('grabbing');
    // 20 − 14.6 = 5.4 is within 8 px (0.8 s) of the first clip's end at 5.
    expect(rig.store.draft.visual[1]!.start).toBe(5);
    expect(rig.guides.at(-1)).toBe(5);
    rig.release(x(rig, 22) - 146, y);
    rig.store.undo();
    expect(rig.store.draft.visual.map((c) => c.start)).toEqual([0, 20]);
  });

  it('trims a cue without snapping and moves the playhead on a plain click', () => {
    const rig = mkRig({ cues: [mkCue('c1', 0, 4, '一'), mkCue('c2', 10, 14, '二')] });
    rig.playhead = 5;
    const y = mid(rig, 'cue');
    rig.press(x(rig, 4), y);
    rig.drag([[x(rig, 4.9), y]]);
    expect(rig.store.draft.cues[0]!.end).toBeCloseTo(4.9);
    expect(rig.guide).toBeNull();
    rig.release(x(rig, 4.9), y);
    rig.press(x(rig, 12), y);
    rig.release(x(rig, 12) + 1, y);
    expect(rig.selection.current).toEqual({ kind: 'cue', id: 'c2' });
    expect(rig.playhead).toBeCloseTo(12.1);
    expect(rig.store.draft.cues[1]!.start).toBe(10);
  });

  it('opens a cue on a second tap within 400 ms and 30 px', () => {
    const rig = mkRig({ cues: [mkCue('c1', 0, 8, '一')] });
    const y = mid(rig, 'cue');
    rig.press(x(rig, 3), y, 'touch');
    rig.release(x(rig, 3), y, 'touch');
    rig.clock = 300;
    rig.press(x(rig, 3) + 10, y, 'touch');
    rig.release(x(rig, 3) + 10, y, 'touch');
    expect(rig.edited).toEqual(['c1']);
    rig.clock = 1000;
    rig.press(x(rig, 3), y, 'touch');
    rig.release(x(rig, 3), y, 'touch');
    rig.clock = 1500;
    rig.press(x(rig, 3), y, 'touch');
    rig.release(x(rig, 3), y, 'touch');
    expect(rig.edited).toEqual(['c1']);
  });
});

describe('scrubbing, panning, pinching and the heads', () => {
  it('scrubs on empty lanes with the mouse, dropping the selection, and on the ruler keeping it', () => {
    const rig = mkRig({ cues: [mkCue('c1', 0, 8, '一')] });
    rig.selection.set({ kind: 'cue', id: 'c1' });
    rig.press(x(rig, 3), 10);
    rig.drag([[x(rig, 6), 10]]);
    rig.release(x(rig, 6), 10);
    expect(rig.playhead).toBeCloseTo(6);
    expect(rig.selection.current).not.toBeNull();
    rig.press(x(rig, 20), mid(rig, 'audio'));
    expect(rig.playhead).toBeCloseTo(20);
    expect(rig.selection.current).toBeNull();
    rig.drag([[x(rig, -5), mid(rig, 'audio')]]);
    expect(rig.playhead).toBe(0);
  });

  it('pans with a finger after 10 px, and a tap without movement moves the playhead', () => {
    const rig = mkRig({ cues: [mkCue('c1', 0, 500, '一')] }, { scroll: 100 });
    const y = mid(rig, 'audio');
    rig.press(500, y, 'touch');
    rig.drag([[495, y]], 'touch');
    expect(rig.vp.scroll).toBe(100);
    rig.drag([[400, y]], 'touch');
    expect(rig.vp.scroll).toBeCloseTo(110);
    rig.release(400, y, 'touch');
    rig.press(500, y, 'touch');
    rig.release(500, y, 'touch');
    expect(rig.playhead).toBeCloseTo(110 + 32.6);
  });

  it("zooms about the fingers' middle while pinching and breaks coalescing", () => {
    const rig = mkRig({ cues: [mkCue('c1', 0, 500, '一')] }, { scroll: 50 });
    const y = mid(rig, 'audio');
    rig.press(400, y, 'touch', 1);
    rig.press(600, y, 'touch', 2);
    const before = 50 + (500 - 174) / 10;
    rig.drag([[300, y]], 'touch', 1);
    rig.drag([[700, y]], 'touch', 2);
    expect(rig.vp.pxPerSec).toBeCloseTo(20);
    expect(rig.vp.scroll + (500 - 174) / rig.vp.pxPerSec).toBeCloseTo(before);
    rig.release(300, y, 'touch', 1);
    expect(rig.gestures.active).toBe(true);
    rig.release(700, y, 'touch', 2);
    expect(rig.gestures.active).toBe(false);
    expect(rig.playhead).toBe(0);
  });

  it('flips a switch, opens the cover, and drags the scrollbar', () => {
    const rig = mkRig({ cues: [mkCue('c1', 0, 400, '一')] });
    rig.selection.set({ kind: 'cue', id: 'c1' });
    expect(rig.press(38, mid(rig, 'cue'))).toBe(false);
    expect(rig.store.draft.trackLock.cue).toBe(true);
    expect(rig.selection.current).toBeNull();
    rig.press(150, mid(rig, 'visual'));
    expect(rig.covers).toBe(1);
    // 85 s of 400 visible: pressing the far end of the band scrolls to the end.
    rig.press(1020, 285);
    expect(rig.vp.scroll).toBeCloseTo(315);
    rig.drag([[178, 285]]);
    expect(rig.vp.scroll).toBe(0);
    rig.release(178, 285);
  });
});

describe('tablet mode', () => {
  it("trims the selected cue by its handle, keeping the finger's offset, and drags the playhead elsewhere", () => {
    const rig = mkRig({ cues: [mkCue('c1', 10, 20, '一'), mkCue('c2', 30, 40, '二')] }, { tablet: true, scroll: 0 });
    rig.selection.set({ kind: 'cue', id: 'c1' });
    const y = rig.row('cue').y + 10;
    const handle = x(rig, 20) + 8;
    rig.press(handle, y, 'touch');
    rig.drag([[handle + 30, y]], 'touch');
    expect(rig.store.draft.cues[0]!.end).toBeCloseTo(23);
    rig.release(handle + 30, y, 'touch');
    rig.playhead = 20;
    rig.press(600, y, 'touch');
    rig.drag([[595, y]], 'touch');
    expect(rig.paused).toBe(0);
    rig.drag([[500, y]], 'touch');
    expect(rig.paused).toBe(1);
    expect(rig.playhead).toBeCloseTo(30);
    rig.drag([[-500, y]], 'touch');
    expect(rig.playhead).toBe(40);
    rig.release(500, y, 'touch');
    // A tap selects what is under the finger.
    rig.press(x(rig, 35), y, 'touch');
    rig.release(x(rig, 35), y, 'touch');
    expect(rig.selection.current).toEqual({ kind: 'cue', id: 'c2' });
  });
});

it('keeps texts on their lanes for hits', () => {
  const style = defaultTextStyle();
  const rig = mkRig({
    texts: [
      { id: 'a', text: 'a', start: 0, duration: 5, style },
      { id: 'b', text: 'b', start: 2, duration: 5, style },
    ],
  });
  const rows = rig.scene().rows.filter((r) => r.kind === 'text');
  expect(itemHit(rig.scene(), x(rig, 3), rows[0]!.y + 5, 6)!.sel.id).toBe('b');
  expect(itemHit(rig.scene(), x(rig, 3), rows[1]!.y + 5, 6)!.sel.id).toBe('a');
});
