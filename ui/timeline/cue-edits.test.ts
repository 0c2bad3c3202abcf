import { describe, expect, it } from 'vitest';
import { newDraft } from '../model/draft';
import type { Draft } from '../model';
import type { Frame } from './draw';
import { CueTextEdits, cueBand, cueBands } from './cue-edits';
import { headerWidth, layoutRows, textLanes } from './geometry';
import type { Row } from './geometry';

const base = newDraft('t');
base.materials.push({ id: 'm', kind: 'audio', name: 'a.mp3', path: '/a.mp3', size: 1, duration: 60 });
base.audio.push({ id: 'a1', materialId: 'm', start: 0, in: 0, duration: 60, volume: 1, muted: false });
for (let i = 0; i < 20; i++) base.cues.push({ id: `c${i}`, start: i, end: i + 0.9, text: `第 ${i} 条` });

/** The same draft each time (edited in place, as the store does), changed by `change`. */
function frame(change: (d: Draft) => void = () => undefined, more: Partial<Frame> = {}): Frame {
  const draft = structuredClone(base);
  change(draft);
  const lanes = textLanes(draft.texts);
  return {
    vp: { width: 1000, height: 290, pxPerSec: 60, scroll: 0, tablet: false },
    dpr: 1,
    rows: layoutRows(290, lanes.count, false),
    lanes,
    draft,
    duration: 60,
    selection: null,
    playhead: 0,
    guide: null,
    wave: () => null,
    picture: () => null,
    cover: null,
    ...more,
  };
}

describe('CueTextEdits', () => {
  const wave = {} as never;
  it.each<[string, (d: Draft) => void, Partial<Frame>, string | null]>([
    ['one cue typed in', (d) => (d.cues[5]!.text += '字'), {}, 'c5'],
    ['a cue emptied', (d) => (d.cues[7]!.text = ''), {}, 'c7'],
    ['a cue retimed', (d) => (d.cues[5]!.end = 5.5), {}, null],
    ['a cue deleted', (d) => d.cues.splice(3, 1), {}, null],
    ['a text clip added', (d) => d.texts.push({ id: 't', start: 1, duration: 2, text: 'x' } as never), {}, null],
    ['the cue track locked', (d) => (d.trackLock.cue = true), {}, null],
    ['a clip moved', (d) => (d.audio[0]!.start = 1), {}, null],
    ['a waveform loaded', () => undefined, { wave: () => wave }, null],
    ['the height', () => undefined, { rows: layoutRows(300, 1, false) }, null],
  ])('after %s, answers the cues whose text alone changed', (_, change, more, edited) => {
    const edits = new CueTextEdits();
    expect(edits.diff(frame(), 'view')).toBeNull();
    const answer = edits.diff(frame(change, more), 'view');
    expect(answer && answer.map((c) => c.id).join()).toBe(edited === null ? null : edited);
  });

  it('draws the whole scene after a change of the view, or more than a few cues, or forget()', () => {
    const edits = new CueTextEdits();
    edits.diff(frame(), 'view');
    expect(edits.diff(frame(), 'other view')).toBeNull();
    expect(
      edits.diff(
        frame((d) => d.cues.slice(0, 4).forEach((c) => (c.text += '!'))),
        'other view',
      ),
    ).toHaveLength(4);
    expect(
      edits.diff(
        frame((d) => d.cues.slice(0, 5).forEach((c) => (c.text += '?'))),
        'other view',
      ),
    ).toBeNull();
    edits.forget();
    expect(edits.diff(frame(), 'other view')).toBeNull();
    expect(edits.diff(frame(), 'other view')).toEqual([]);
  });
});

describe('cueBand', () => {
  const cueRow = (f: Frame): Row => f.rows.find((r) => r.kind === 'cue')!;

  it('covers the labelled block in whole device pixels, a pixel wider each side', () => {
    const f = frame(undefined, { dpr: 1.5 });
    const cue = f.draft.cues[5]!;
    const row = cueRow(f);
    const x = headerWidth(f.vp) + 5 * 60;
    expect(cueBand(f, row, cue)).toEqual({
      x: Math.floor(x * 1.5) - 1,
      y: Math.floor(row.y * 1.5),
      w: Math.ceil((x + 0.9 * 60 - 1) * 1.5) + 1 - (Math.floor(x * 1.5) - 1),
      h: Math.ceil((row.y + row.h) * 1.5) - Math.floor(row.y * 1.5),
    });
  });

  it.each<[string, Partial<Frame>, number, 'band' | null | false]>([
    ['a cue in view', {}, 10, 'band'],
    ['a cue right of the view', { vp: { width: 600, height: 290, pxPerSec: 60, scroll: 0, tablet: false } }, 19, null],
    [
      'a cue too narrow for a label',
      { vp: { width: 1000, height: 290, pxPerSec: 10, scroll: 0, tablet: false } },
      5,
      null,
    ],
    [
      'the same cue selected',
      {
        vp: { width: 1000, height: 290, pxPerSec: 10, scroll: 0, tablet: false },
        selection: { kind: 'cue', id: 'c5' },
      },
      5,
      'band',
    ],
    ['a cue under the heads', { vp: { width: 1000, height: 290, pxPerSec: 60, scroll: 3.5, tablet: false } }, 3, false],
  ])('for %s', (_, more, index, answer) => {
    const f = frame(undefined, more);
    const band = cueBand(f, cueRow(f), f.draft.cues[index]!);
    if (answer === 'band') expect(band).toMatchObject({ y: cueRow(f).y });
    else expect(band).toBe(answer);
  });

  it('refuses a band that reaches another row, and tablets', () => {
    const f = frame();
    const row = cueRow(f);
    const squeezed = { ...f, rows: f.rows.map((r) => (r.kind === 'text' ? { ...r, y: row.y - r.h + 0.5 } : r)) };
    expect(cueBand(squeezed, cueRow(squeezed), f.draft.cues[5]!)).toBe(false);
    expect(cueBands({ ...f, vp: { ...f.vp, tablet: true } }, [f.draft.cues[5]!])).toBeNull();
    expect(cueBands({ ...f, vp: { ...f.vp, tablet: true } }, [])).toMatchObject({ bands: [] });
  });
});
