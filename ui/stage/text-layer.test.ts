import { beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_SUBTITLE_STYLE, DEFAULT_TEXT_STYLE, newDraft, setPlatformClass } from '../model';
import type { Draft, TextStyle } from '../model';
import { fakeContext, type FakeContext } from '../model/testing/fake-context';
import { drawTexts } from './draw';
import { StageTextLayer } from './text-layer';

// Only the state a call paints with: a stroke does not use the fill colour left from before.
const STROKE_ONLY = ['strokeStyle', 'lineWidth', 'lineJoin', 'miterLimit'];
function paintState(op: string, state: object): object {
  const drop = op === 'strokeText' ? ['fillStyle'] : op.startsWith('fill') ? STROKE_ONLY : [];
  return Object.fromEntries(Object.entries(state).filter(([k]) => !drop.includes(k)));
}

/**
 * A canvas whose "pixels" are the paint calls since its last clear, each with the state and the
 * translation it was made in; drawing one canvas on another copies its calls over. Two canvases
 * with equal call lists hold equal pixels.
 */
function fakeCanvas(w = 640, h = 360) {
  const ctx = fakeContext() as FakeContext & { clearRect(): void; drawImage(src: { picture(): string[] }): void };
  let picture: string[] = [];
  let seen = 0;
  let at = '';
  const take = () => {
    for (; seen < ctx.calls.length; seen++) {
      const { op, args, state } = ctx.calls[seen]!;
      if (op === 'translate' || op === 'rotate')
        at = op === 'translate' ? JSON.stringify(args) : at + JSON.stringify(args);
      else picture.push(JSON.stringify([op, args, paintState(op, state), at]));
    }
  };
  ctx.clearRect = () => {
    take();
    picture = [];
  };
  const canvas = {
    width: w,
    height: h,
    getContext: () => ctx,
    picture: () => (take(), [...picture]),
    painted: () => ctx.calls.filter((c) => c.op === 'fillText' || c.op === 'strokeText').length,
  };
  ctx.drawImage = (src) => {
    take();
    picture.push(...src.picture());
  };
  return canvas;
}

type FakeCanvas = ReturnType<typeof fakeCanvas>;

function draftWith(text: string, style: Partial<TextStyle> = {}, title = ''): Draft {
  const d = newDraft('t');
  d.cues.push({ id: 'c1', start: 0, end: 5, text });
  d.subtitleStyle = { ...DEFAULT_SUBTITLE_STYLE, ...style };
  if (title) d.texts.push({ id: 'x', text: title, start: 0, duration: 5, style: { ...DEFAULT_TEXT_STYLE } });
  return d;
}

/** What `drawTexts` paints of a draft on a fresh canvas: the reference. */
function reference(d: Draft): string[] {
  const c = fakeCanvas();
  drawTexts(c.getContext() as unknown as CanvasRenderingContext2D, d, 1, c.width, c.height);
  return c.picture();
}

beforeEach(() => setPlatformClass('linux'));

describe('the stage text layer', () => {
  const long = '这是一句很长的字幕用来校对换行后的每一行是否都画得一样';

  it.each<[string, string[], Partial<TextStyle>, string]>([
    ['typing at the end, across a new line', [long.slice(0, 20), long.slice(0, 21), long, long + '啊'], {}, ''],
    ['deleting in the middle of the first line', [long, long.slice(0, 3) + long.slice(5)], {}, ''],
    ['lines aligned left follow the widest line', [long.slice(0, 25), long.slice(0, 26), long], { align: 'left' }, ''],
    ['a title text under the subtitle', [long.slice(0, 24), long], {}, '片头标题'],
    ['a background box', [long.slice(0, 24), long], { bg: { on: true } }, ''],
    [
      'a rotated subtitle with a shadow',
      [long.slice(0, 24), long],
      { rotation: 8, shadow: { on: true, blur: 0.1 } },
      '',
    ],
    ['the text emptied and typed again', [long, '', '一'], {}, ''],
  ])('paints what drawTexts paints: %s', (_, texts, style, title) => {
    const layer = new StageTextLayer(() => fakeCanvas() as unknown as HTMLCanvasElement);
    const stage = fakeCanvas();
    for (const text of texts) {
      const d = draftWith(text, style, title);
      layer.draw(stage.getContext() as unknown as CanvasRenderingContext2D, d, 1, stage.width, stage.height);
      expect(stage.picture()).toEqual(reference(d));
    }
  });

  it('draws only the last line again when a keystroke leaves the others as they were', () => {
    const under: FakeCanvas[] = [];
    const layer = new StageTextLayer(() => {
      under.push(fakeCanvas());
      return under.at(-1) as unknown as HTMLCanvasElement;
    });
    const stage = fakeCanvas();
    const draw = (text: string) =>
      layer.draw(stage.getContext() as unknown as CanvasRenderingContext2D, draftWith(text), 1, 640, 360);
    draw(long);
    const before = stage.painted() + under[0]!.painted();
    draw(long + '啊');
    // outline, faux bold and fill of one line
    expect(stage.painted() + under[0]!.painted() - before).toBe(3);
    layer.fontsChanged();
    const again = stage.painted() + under[0]!.painted();
    draw(long + '啊');
    expect(stage.painted() + under[0]!.painted() - again).toBeGreaterThan(3);
  });
});
