// The page's parts that the UI variant's `eval` steps reach through the global `kv`.
import { selection, store } from '../editor/frame';
import { audioEngine, player } from '../playback/wire';
import { timeline } from '../timeline/view';

export interface Kv {
  player: typeof player;
  audio: typeof audioEngine;
  store: typeof store;
  selection: typeof selection;
  timeline: typeof timeline;
}

export function installKv(): Kv {
  const kv: Kv = { player, audio: audioEngine, store, selection, timeline };
  (globalThis as unknown as { kv: Kv }).kv = kv;
  return kv;
}
