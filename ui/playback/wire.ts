// Plugs the player into the editor page: the stage, the transport bar, the keys, full screen,
// and the timeline's playhead, which follows playback and seeks the player when dragged.
import { provideCommand } from '../editor/commands';
import { selection, showStatus, store } from '../editor/frame';
import { editorViews } from '../editor/views';
import { cueIndexAt } from '../model';
import { isTablet } from '../shell/platform';
import { timeline } from '../timeline/view';
import { SPEEDS, SPEED_KEY, parseSpeed, speedLabel, timeText } from './clock';
import { AudioEngine } from './engine';
import { Fullscreen } from './fullscreen';
import { Player } from './player';
import { stepCueTarget } from './schedule';

const BACK_STEP = 2;
const FINE_STEP = 0.1;

const el = <T extends HTMLElement = HTMLElement>(id: string): T | null => document.getElementById(id) as T | null;

/** The page's one audio engine; the self-test's `kv` reaches it too. */
export const audioEngine = new AudioEngine();

export const player = new Player(audioEngine, {
  draft: () => store.draft,
  selected: () => selection.current,
  tablet: isTablet,
});

let fullscreen: Fullscreen | null = null;

/** The selected cue, else the one under the playhead, from its start to its end. */
export function replayCue(): void {
  const cues = store.draft.cues;
  const sel = selection.current;
  const cue =
    (sel?.kind === 'cue' ? cues.find((c) => c.id === sel.id) : undefined) ?? cues[cueIndexAt(cues, player.time)];
  if (!cue) return;
  player.seek(cue.start);
  void player.play(cue.end);
}

export function stepCue(direction: -1 | 1): void {
  const cues = store.draft.cues;
  const i = stepCueTarget(cues, player.time, direction);
  if (i < 0) return;
  const cue = cues[i]!;
  selection.set({ kind: 'cue', id: cue.id });
  player.seek(cue.start);
  timeline.reveal(cue.start);
}

export function setFullscreen(on: boolean): void {
  void fullscreen?.set(on);
}

function linkTimeline(): void {
  let pushing = false;
  const head = timeline.playhead;
  player.onTime((t) => {
    pushing = true;
    try {
      head.playing = player.playing;
      head.seek(t);
    } finally {
      pushing = false;
    }
  });
  player.onState((playing) => void (head.playing = playing));
  head.on((t) => {
    if (!pushing && t !== player.time) player.seek(t);
  });
  head.onPause = () => player.pause();
}

function wireTransport(): void {
  const time = el('time');
  const play = el('btn-play');
  const show = (t: number): void => {
    if (time) time.textContent = timeText(t, player.duration, isTablet);
  };
  player.onTime(show);
  player.onState((playing) => {
    if (play) play.textContent = playing ? '❚❚' : '▶';
  });
  show(0);
  play?.addEventListener('click', () => player.toggle());
  el('pb-prev')?.addEventListener('click', () => stepCue(-1));
  el('pb-next')?.addEventListener('click', () => stepCue(1));
  el('pb-back')?.addEventListener('click', () => player.seek(player.time - BACK_STEP));
  el('pb-replay')?.addEventListener('click', replayCue);
  el('btn-fullscreen')?.addEventListener('click', () => setFullscreen(!fullscreen?.on));
  el('stage-media')?.addEventListener('dblclick', () => setFullscreen(!fullscreen?.on));
  wireSpeed(el<HTMLSelectElement>('pb-speed'));
}

function readSpeed(): number {
  try {
    return parseSpeed(localStorage.getItem(SPEED_KEY));
  } catch {
    return 1;
  }
}

function wireSpeed(select: HTMLSelectElement | null): void {
  player.setSpeed(readSpeed());
  if (!select) return;
  select.replaceChildren(...SPEEDS.map((s) => new Option(speedLabel(s), String(s))));
  select.value = String(player.speed);
  select.addEventListener('change', () => chooseSpeed(Number(select.value)));
}

function chooseSpeed(speed: number): void {
  player.setSpeed(speed);
  const select = el<HTMLSelectElement>('pb-speed');
  if (select) select.value = String(speed);
  try {
    localStorage.setItem(SPEED_KEY, String(speed));
  } catch {
    // private mode: the choice lasts for this session
  }
}

/** One step along the offered speeds, stopping at either end. */
function stepSpeed(direction: -1 | 1): void {
  const list = SPEEDS as readonly number[];
  const i = list.indexOf(player.speed);
  const next = list[Math.max(0, Math.min(list.length - 1, (i < 0 ? list.indexOf(1) : i) + direction))]!;
  chooseSpeed(next);
}

function provideKeys(): void {
  provideCommand('play', () => player.toggle());
  provideCommand('seek-back', () => player.seek(player.time - BACK_STEP));
  provideCommand('seek-forward', () => player.seek(player.time + BACK_STEP));
  provideCommand('seek-back-fine', () => player.seek(player.time - FINE_STEP));
  provideCommand('seek-forward-fine', () => player.seek(player.time + FINE_STEP));
  provideCommand('prev-cue', () => stepCue(-1));
  provideCommand('next-cue', () => stepCue(1));
  provideCommand('replay-cue', replayCue);
  provideCommand('fullscreen', () => setFullscreen(!fullscreen?.on));
  provideCommand('speed-down', () => stepSpeed(-1));
  provideCommand('speed-up', () => stepSpeed(1));
}

export function wirePlayback(): void {
  const stage = el('stage-media');
  const wrap = el('stage-wrap');
  if (!stage || !wrap) return;
  const overlay = document.createElement('canvas');
  overlay.className = 'stage-overlay';
  stage.append(overlay);
  player.attach(stage, overlay, wrap);
  fullscreen = new Fullscreen(
    {
      tablet: isTablet,
      status: showStatus,
      changed: (on) => {
        player.fullscreen = on;
        player.layout();
        player.redraw();
      },
    },
    el('btn-fullscreen'),
    el('transport'),
  );
  new ResizeObserver(() => player.layout()).observe(wrap);
  if (isTablet) document.addEventListener('visibilitychange', () => document.hidden && player.pause());
  linkTimeline();
  wireTransport();
  provideKeys();
  editorViews.register({
    name: 'player',
    playhead: () => player.time,
    seek: (t) => player.seek(t),
    beforeLoad: () => player.reset(),
    afterLoad: () => player.refresh(),
    beforeLeave: () => player.pause(),
    stage: () => player.refresh(),
    layout: () => player.layout(),
    isFullscreen: () => fullscreen?.on === true,
    exitFullscreen: () => setFullscreen(false),
  });
}
