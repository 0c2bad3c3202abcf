import { describe, expect, it } from 'vitest';
import { decideKey, type KeyContext, type KeyInput } from './keys';

const key = (k: string, mods: Partial<KeyInput> = {}): KeyInput => ({
  key: k,
  mod: false,
  shift: false,
  alt: false,
  composing: false,
  ...mods,
});
const ctx = (over: Partial<KeyContext> = {}): KeyContext => ({
  editorShown: true,
  dialogOpen: false,
  fullscreen: false,
  inField: false,
  hasSelection: false,
  ...over,
});
const action = (k: KeyInput, c = ctx()) => decideKey(k, c)?.action ?? null;

describe('editor shortcuts', () => {
  it.each([
    [key('z', { mod: true }), 'undo'],
    [key('Z', { mod: true, shift: true }), 'redo'],
    [key('s', { mod: true }), 'save'],
    [key('/', { mod: true }), 'help'],
    [key('F', { mod: true, shift: true }), 'fullscreen'],
    [key(' '), 'play'],
    [key('ArrowLeft'), 'seek-back'],
    [key('ArrowRight', { shift: true }), 'seek-forward-fine'],
    [key('ArrowUp'), 'prev-cue'],
    [key('ArrowDown'), 'next-cue'],
    [key('r'), 'replay-cue'],
    [key('Enter'), 'edit-cue'],
    [key('b', { mod: true }), 'tl-split'],
    [key('=', { mod: true }), 'zoom-in'],
    [key('+', { mod: true, shift: true }), 'zoom-in'],
    [key('-', { mod: true }), 'zoom-out'],
  ])('%o runs %s', (k, want) => {
    expect(action(k)).toBe(want);
  });

  it('runs the selection keys only with something selected', () => {
    for (const [k, want] of [
      ['Backspace', 'tl-delete'],
      ['Delete', 'tl-delete'],
      ['q', 'tl-trim-left'],
      ['W', 'tl-trim-right'],
    ]) {
      expect(action(key(k!))).toBeNull();
      expect(action(key(k!), ctx({ hasSelection: true }))).toBe(want);
    }
    expect(action(key('q', { mod: true }), ctx({ hasSelection: true }))).toBeNull();
  });

  it('leaves typing keys to a focused field but keeps the anytime keys', () => {
    const inField = ctx({ inField: true, hasSelection: true });
    for (const k of [' ', 'ArrowLeft', 'r', 'Enter', 'Backspace', 'q']) expect(action(key(k), inField)).toBeNull();
    expect(action(key('b', { mod: true }), inField)).toBeNull();
    expect(action(key('z', { mod: true }), inField)).toBe('undo');
  });

  it('does nothing while hidden, composing, or under a dialog, except Escape out of full screen', () => {
    expect(action(key('z', { mod: true }), ctx({ editorShown: false }))).toBeNull();
    expect(action(key('z', { mod: true, composing: true }))).toBeNull();
    expect(action(key('/', { mod: true }), ctx({ dialogOpen: true }))).toBeNull();
    expect(action(key('Escape'), ctx({ fullscreen: true }))).toBe('exit-fullscreen');
    expect(action(key('Escape'), ctx({ fullscreen: true, dialogOpen: true }))).toBeNull();
    expect(action(key('Escape'))).toBeNull();
  });

  it('lets R keep its default action and cancels it for every other handled key', () => {
    expect(decideKey(key('r'), ctx())?.preventDefault).toBe(false);
    expect(decideKey(key(' '), ctx())?.preventDefault).toBe(true);
  });
});
