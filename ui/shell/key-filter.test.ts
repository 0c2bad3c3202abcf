import { describe, expect, it } from 'vitest';
import { blocksDefault, type KeyLike } from './key-filter';

function key(combo: string): KeyLike {
  const parts = combo.split('+');
  const name = parts.pop()!;
  return {
    key: name,
    ctrlKey: parts.includes('Ctrl'),
    altKey: parts.includes('Alt'),
    shiftKey: parts.includes('Shift'),
  };
}

describe('key filter', () => {
  // [keys, cancelled normally, cancelled in development mode]
  it.each<[string, boolean, boolean]>([
    ['F5', true, true],
    ['F3', true, true],
    ['F7', true, true],
    ['F12', true, false],
    ['Ctrl+r', true, true],
    ['Ctrl+R', true, true],
    ...'pfguhjont'.split('').map((c): [string, boolean, boolean] => [`Ctrl+${c}`, true, true]),
    ['Ctrl+Shift+R', true, true],
    ['Ctrl+Shift+P', true, true],
    ['Ctrl+Shift+Delete', true, true],
    ['Ctrl+Shift+I', true, false],
    ['Ctrl+Shift+J', true, false],
    ['Ctrl+Shift+C', true, false],
    ['Alt+ArrowLeft', true, true],
    ['Alt+ArrowRight', true, true],
    // AltGr arrives as Ctrl+Alt and types characters.
    ['Ctrl+Alt+r', false, false],
    ['Ctrl+Alt+F5', true, true],
    // Shift changes the meaning: only the listed Ctrl+Shift keys are browser commands.
    ['Ctrl+Shift+F', false, false],
    ['Ctrl+Shift+T', false, false],
    ['Ctrl+Delete', false, false],
    ['Ctrl+c', false, false],
    ['Ctrl+v', false, false],
    ['Ctrl+z', false, false],
    ['Ctrl+s', false, false],
    ['Ctrl+b', false, false],
    ['r', false, false],
    ['j', false, false],
    ['F11', false, false],
    ['ArrowLeft', false, false],
    ['Ctrl+ArrowLeft', false, false],
  ])('%s: %s, in development %s', (combo, normal, dev) => {
    expect(blocksDefault(key(combo), false)).toBe(normal);
    expect(blocksDefault(key(combo), true)).toBe(dev);
  });
});
