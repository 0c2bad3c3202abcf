import { describe, expect, it } from 'vitest';
import type { Cue } from '../model';
import type { Ctx, Frame } from './draw';
import { ClipRows, LayeredPainter } from './layers';

/** A canvas stand-in that records what is drawn on it, in order. */
function surface(name: string, log: string[], width = 100, height = 50) {
  const ctx = {
    canvas: null as unknown,
    setTransform: () => undefined,
    save: () => undefined,
    restore: () => undefined,
    drawImage: (src: { name: string }, ...at: number[]) =>
      void log.push(`${name}<-${src.name}${at.length > 2 ? ` ${at.join(',')}` : ''}`),
  };
  const canvas = { name, width, height, getContext: () => ctx };
  ctx.canvas = canvas;
  return canvas;
}

const nameOf = (c: unknown) => (c as { name: string }).name;

/** `copies`: whether the cue parts can draw the edited cues over the last scene. */
function painter(log: string[], copies = false) {
  let made = 0;
  return new LayeredPainter({
    scene: (ctx) => void log.push(`scene on ${nameOf(ctx.canvas)}`),
    cues: (ctx, _f, edited, last) => {
      log.push(`cues ${edited.map((c) => c.text).join(',')} on ${nameOf(ctx.canvas)} from ${nameOf(last)}`);
      return copies;
    },
    overlay: (_ctx, f) => void log.push(`overlay ${f.playhead}`),
    overlayRects: (f) => [{ x: f.playhead, y: 0, w: 2, h: 50 }],
    surface: (w, h) => surface(`layer${++made}`, log, w, h) as unknown as OffscreenCanvas,
  });
}

const base: Frame = {
  vp: { width: 100, height: 50, pxPerSec: 10, scroll: 0, tablet: false },
  dpr: 1,
  rows: [],
  lanes: { byId: new Map(), count: 0 },
  draft: { cues: [] as Cue[], texts: [] } as unknown as Frame['draft'],
  duration: 60,
  selection: { kind: 'cue', id: 'c1' },
  playhead: 0,
  guide: null,
  wave: () => null,
  picture: () => null,
  cover: null,
};

describe('LayeredPainter', () => {
  it('draws the scene once; later frames copy it back only where the last and the new overlay go', () => {
    const log: string[] = [];
    const p = painter(log);
    const main = surface('main', log).getContext() as unknown as Ctx;
    expect(p.paint(main, base, 0)).toBe(true);
    expect(p.paint(main, { ...base, playhead: 3, guide: 2 }, 0)).toBe(false);
    // Another canvas holds nothing of the last frame: the scene is copied whole.
    const other = surface('other', log).getContext() as unknown as Ctx;
    expect(p.paint(other, { ...base, playhead: 5 }, 0)).toBe(false);
    expect(log).toEqual([
      'scene on layer1',
      'main<-layer1',
      'overlay 0',
      'main<-layer1 0,0,2,50,0,0,2,50',
      'main<-layer1 3,0,2,50,3,0,2,50',
      'overlay 3',
      'other<-layer1',
      'overlay 5',
    ]);
  });

  it.each<[string, Partial<Frame>, number, number?]>([
    ['the revision', {}, 1],
    ['the scroll', { vp: { ...base.vp, scroll: 4 } }, 0],
    ['the zoom', { vp: { ...base.vp, pxPerSec: 12 } }, 0],
    ['the tablet layout', { vp: { ...base.vp, tablet: true } }, 0],
    ['the view size', { vp: { ...base.vp, height: 60 } }, 0],
    ['the pixel ratio', { dpr: 2 }, 0],
    ['the selection', { selection: { kind: 'cue', id: 'c2' } }, 0],
    ['no selection', { selection: null }, 0],
    ['the canvas size', {}, 0, 120],
  ])('draws the scene again after a change of %s', (_, change, revision, width = 100) => {
    const log: string[] = [];
    const p = painter(log);
    p.paint(surface('main', log).getContext() as unknown as Ctx, base, 0);
    const main = surface('main', log, width).getContext() as unknown as Ctx;
    expect(p.paint(main, { ...base, ...change }, revision)).toBe(true);
    // Scenes take turns on two canvases, so that the last one is there to copy rows from.
    expect(log.slice(-3)).toEqual(['scene on layer2', 'main<-layer2', 'overlay 0']);
  });

  const cue = (id: string, text: string, start = 1): Cue => ({ id, start, end: start + 1, text });
  const withCues = (cues: Cue[], more: Partial<Frame['draft']> = {}): Frame => ({
    ...base,
    draft: { ...base.draft, cues, ...more } as Frame['draft'],
  });

  const two = [cue('a', 'x'), cue('b', 'y', 2)];
  const five = (text: string) => [1, 2, 3, 4, 5].map((i) => cue(`c${i}`, text, i));

  it.each<[string, Cue[], Frame, string]>([
    ['one cue typed in', two, withCues([cue('a', 'x'), cue('b', 'yz', 2)]), 'cues yz on layer2 from layer1'],
    ['nothing the scene shows', two, withCues(two), 'cues  on layer2 from layer1'],
    ['a cue moved', two, withCues([cue('a', 'x'), cue('b', 'yz', 3)]), 'scene on layer2'],
    ['a cue added', two, withCues([...two, cue('c', '', 4)]), 'scene on layer2'],
    ['a text clip added', two, withCues(two, { texts: [{ id: 't' }] as never }), 'scene on layer2'],
    ['five cues typed in', five('p'), withCues(five('q')), 'scene on layer2'],
  ])('after %s, draws the edited cues over the last scene or the whole scene', (_, before, next, drawn) => {
    const log: string[] = [];
    const p = painter(log, true);
    const main = surface('main', log).getContext() as unknown as Ctx;
    p.paint(main, withCues(before), 0);
    log.length = 0;
    expect(p.paint(main, next, 1)).toBe(true);
    expect(log).toEqual([drawn, 'main<-layer2', 'overlay 0']);
    expect(p.lastScene).toBe(drawn.startsWith('cues') ? 'cues' : 'whole');
  });

  it('draws the whole scene when the cues cannot be drawn alone, or after forget()', () => {
    const log: string[] = [];
    const p = painter(log, false);
    const main = surface('main', log).getContext() as unknown as Ctx;
    p.paint(main, withCues([cue('a', 'x')]), 0);
    p.paint(main, withCues([cue('a', 'xy')]), 1);
    expect(log.slice(-4)).toEqual(['cues xy on layer2 from layer1', 'scene on layer2', 'main<-layer2', 'overlay 0']);
    const copying = painter(log, true);
    copying.paint(main, withCues([cue('a', 'x')]), 0);
    copying.forget();
    copying.paint(main, withCues([cue('a', 'xy')]), 1);
    expect(log.slice(-3)).toEqual(['scene on layer2', 'main<-layer2', 'overlay 0']);
  });
});

describe('ClipRows', () => {
  const row = { kind: 'audio' as const, y: 100, h: 51 };
  const scene = (rows: ClipRows, log: string[], key: string, f: Frame = base) => {
    const last = surface('last', log, 400, 200) as unknown as OffscreenCanvas;
    rows.begin(last);
    const ctx = surface('scene', log, 400, 200).getContext() as unknown as Ctx;
    rows.paint(ctx, f, row, key, () => void log.push('row drawn'));
  };

  it.each<[string, (rows: ClipRows) => void, string, Frame?, string?]>([
    ['the same row', () => undefined, 'k', base, 'scene<-last 174,99,226,53,174,99,226,53'],
    ['another key', () => undefined, 'k2'],
    ['after forget()', (rows) => rows.forget(), 'k'],
    ['at another pixel ratio', () => undefined, 'k', { ...base, dpr: 2 }],
  ])('copies the band of the last scene only for %s', (_, between, key, f = base, copied = 'row drawn') => {
    const log: string[] = [];
    const rows = new ClipRows();
    scene(rows, log, 'k');
    between(rows);
    scene(rows, log, key, f);
    expect(log).toEqual(['row drawn', copied]);
  });

  it('draws the row when there is no last scene', () => {
    const log: string[] = [];
    const rows = new ClipRows();
    scene(rows, log, 'k');
    rows.begin(null);
    rows.paint(
      surface('scene', log, 400, 200).getContext() as unknown as Ctx,
      base,
      row,
      'k',
      () => void log.push('row drawn'),
    );
    expect(log).toEqual(['row drawn', 'row drawn']);
  });
});
