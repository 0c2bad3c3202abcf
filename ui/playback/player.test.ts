import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Draft } from '../model';
import { mkAudio, mkDraft, mkMaterial } from '../model/testing/drafts';
import type { AudioEngine } from './engine';
import { Player } from './player';
import type { SoundSource } from './schedule';

// An engine whose clock the test moves, recording starts, stops and gain changes.
class FakeEngine {
  clock = 0;
  startedAt: number | null = null;
  starts: Array<{ t: number; sources: SoundSource[] }> = [];
  stops = 0;
  gains: SoundSource[][] = [];
  lateStarts = 0;
  setSpeed(): void {}
  async start(t: number, sources: readonly SoundSource[]): Promise<void> {
    this.starts.push({ t, sources: [...sources] });
    this.startedAt = t;
    this.clock = t;
  }
  ends: number[] = [];
  setEnd(t: number): void {
    this.ends.push(t);
  }
  stop(): void {
    this.stops++;
    this.startedAt = null;
  }
  now(): number {
    return this.clock;
  }
  setGains(sources: readonly SoundSource[]): void {
    this.gains.push([...sources]);
  }
}

function setup(): { player: Player; engine: FakeEngine; draft: Draft } {
  const draft = mkDraft({
    materials: [mkMaterial('a', 1, 'audio', '/a.wav')],
    audio: [mkAudio('a1', 'a', 0, 20)],
    cues: [{ id: 'c', start: 2, end: 3.5, text: 'x' }],
  });
  const engine = new FakeEngine();
  const player = new Player(engine as unknown as AudioEngine, {
    draft: () => draft,
    selected: () => null,
    tablet: false,
  });
  return { player, engine, draft };
}

describe('the player', () => {
  it('stops at the stop time on its own timer, without waiting for a frame', async () => {
    vi.useFakeTimers();
    try {
      const { player, engine } = setup();
      player.seek(2);
      await player.play(3.5);
      engine.clock = 3.2; // the timer came early: it waits again for the rest
      vi.advanceTimersByTime(1500);
      expect(player.playing).toBe(true);
      engine.clock = 3.5;
      vi.advanceTimersByTime(300);
      expect(player.playing).toBe(false);
      expect(player.time).toBe(3.5);
    } finally {
      vi.useRealTimers();
    }
  });

  it('stops by itself exactly at the stop time', async () => {
    const { player, engine } = setup();
    const states: boolean[] = [];
    player.onState((p) => states.push(p));
    player.seek(2);
    await player.play(3.5);
    engine.clock = 3.52; // the clock ran a little past between two frames
    player.tick();
    expect(player.playing).toBe(false);
    expect(player.time).toBe(3.5);
    expect(states).toEqual([true, false]);
    expect(player.stopAt).toBe(Infinity);
  });

  it('stops at the end of the draft and starts from 0 when played there', async () => {
    const { player, engine } = setup();
    player.seek(19);
    await player.play();
    engine.clock = 25;
    expect(player.time).toBe(20); // never past the end
    player.tick();
    expect(player.time).toBe(20);
    await player.play();
    expect(engine.starts.at(-1)!.t).toBe(0);
  });

  it('keeps the sound going on a volume change and restarts it where it is when a clip moved', async () => {
    const { player, engine, draft } = setup();
    await player.play();
    engine.clock = 4;
    draft.audio[0]!.volume = 0.3;
    player.refresh();
    expect(engine.starts).toHaveLength(1);
    expect(engine.gains.at(-1)![0]!.gain).toBe(0.3);
    draft.audio[0]!.start = 1;
    player.refresh();
    expect(engine.starts).toHaveLength(2);
    expect(engine.starts[1]!.t).toBe(4);
    expect(engine.starts[1]!.sources[0]!.start).toBe(1);
  });

  it('seeks within the draft, and keeps playing from the new place', async () => {
    const { player, engine } = setup();
    const times: number[] = [];
    player.onTime((t) => times.push(t));
    player.seek(-3);
    player.seek(99);
    expect(times).toEqual([0, 20]);
    player.seek(5);
    await player.play();
    player.seek(8);
    expect(engine.starts.map((s) => s.t)).toEqual([5, 8]);
    expect(player.playing).toBe(true);
  });

  it('does not play an empty draft, and a reset pauses and goes back to 0', async () => {
    const { player, engine, draft } = setup();
    draft.audio = [];
    draft.cues = [];
    await player.play();
    expect(player.playing).toBe(false);
    expect(engine.starts).toEqual([]);
    const other = setup();
    await other.player.play();
    other.engine.clock = 6;
    other.player.reset();
    expect(other.player.playing).toBe(false);
    expect(other.player.time).toBe(0);
  });

  it('changes speed while playing by restarting from the current time', async () => {
    const { player, engine } = setup();
    await player.play();
    engine.clock = 3;
    player.setSpeed(1.5);
    expect(engine.starts.map((s) => s.t)).toEqual([0, 3]);
  });
});

describe('the stage after a change of the draft', () => {
  // A stage whose container counts how often its size is read: each read lays the page out.
  afterEach(() => vi.unstubAllGlobals());

  function placed() {
    vi.stubGlobal('window', { devicePixelRatio: 1 });
    const { player, draft } = setup();
    let reads = 0;
    const container = {
      getBoundingClientRect: () => {
        reads++;
        return { width: 800, height: 450 };
      },
    };
    const stage = { style: {}, classList: { toggle: () => undefined } };
    const overlay = { width: 0, height: 0, getContext: () => null };
    Object.assign(player as unknown as Record<string, unknown>, { stage, overlay, container });
    player.layout();
    return { player, draft, reads: () => reads, stage };
  }

  it.each([
    ['a cue typed in', (d: Draft) => void (d.cues[0]!.text += '字'), 0],
    ['a volume', (d: Draft) => void (d.audio[0]!.volume = 0.5), 0],
    ['the ratio', (d: Draft) => void (d.ratio = '9:16'), 1],
    ['the export size', (d: Draft) => void (d.export.res *= 2), 1],
  ])('after %s, is placed again only when its frame changed', (_, change, layouts) => {
    const { player, draft, reads } = placed();
    const before = reads();
    change(draft);
    player.refresh();
    expect(reads() - before).toBe(layouts);
  });

  it('in the tablet focus band, follows a move of the subtitle line', () => {
    const { player, draft, reads, stage } = placed();
    player.setFocusBand(true);
    const top = (stage.style as { top: string }).top;
    draft.subtitleStyle.y = -0.5;
    player.refresh();
    expect((stage.style as { top: string }).top).not.toBe(top);
    expect(reads()).toBe(3);
  });
});
