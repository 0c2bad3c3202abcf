import { describe, expect, it } from 'vitest';
import { detectPlatform, hasOwnWindowChrome, isTabletClass, type PlatformClass } from './platform';
import { platformShortcutLabel, rewriteShortcutLabel } from './shortcuts';

const UA = {
  ipad: 'Mozilla/5.0 (iPad; CPU OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148',
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15',
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  android: 'Mozilla/5.0 (Linux; Android 13; SM-X710) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36',
  win: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Edg/120',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  other: 'Mozilla/5.0 (X11; FreeBSD amd64; rv:109.0) Gecko/20100101 Firefox/115.0',
};

describe('platform class', () => {
  it.each<[string, number, PlatformClass]>([
    [UA.ipad, 5, 'ipad'],
    [UA.iphone, 5, 'ipad'],
    // iPadOS asks for desktop pages: a Mac user agent, but a touch screen.
    [UA.mac, 5, 'ipad'],
    [UA.mac, 1, 'mac'],
    [UA.mac, 0, 'mac'],
    [UA.android, 5, 'android'],
    [UA.win, 0, 'win'],
    [UA.win, 10, 'win'],
    [UA.linux, 0, 'linux'],
    [UA.other, 0, 'other'],
  ])('%s with %i touch points is %s', (ua, touch, cls) => {
    expect(detectPlatform(ua, touch)).toBe(cls);
  });

  it('groups tablets and frameless desktops', () => {
    const all: PlatformClass[] = ['ipad', 'android', 'mac', 'win', 'linux', 'other'];
    expect(all.filter(isTabletClass)).toEqual(['ipad', 'android']);
    expect(all.filter(hasOwnWindowChrome)).toEqual(['win', 'linux']);
  });
});

describe('shortcut labels', () => {
  it.each([
    ['⌃⌘K', 'Ctrl+K'],
    ['⌥⇧P', 'Alt+Shift+P'],
    ['⇧⌘Z', 'Ctrl+Shift+Z'],
    ['⌘/', 'Ctrl+/'],
    ['⌥⇧⌃⌘X', 'Ctrl+Alt+Shift+X'],
    ['撤销（⌘Z）', '撤销（Ctrl+Z）'],
    ['⌘Z / ⇧⌘Z', 'Ctrl+Z / Ctrl+Shift+Z'],
    ['也可以 ⌘ + 滚轮', '也可以 Ctrl + 滚轮'],
    ['⌘= / ⌘-', 'Ctrl+= / Ctrl+-'],
    ['⌫', 'Delete'],
    ['⌘⌫', 'Ctrl+Delete'],
    // A modifier before white space names no key and stays, except for "⌘ +".
    ['⇧ 然后', '⇧ 然后'],
    ['⌘ -', '⌘ -'],
    ['空格', '空格'],
  ])('%s reads %s', (mac, win) => {
    expect(rewriteShortcutLabel(mac)).toBe(win);
  });

  it('is left alone where the keys carry the symbols', () => {
    expect(platformShortcutLabel('⇧⌘Z ⌫', false)).toBe('⇧⌘Z ⌫');
    expect(platformShortcutLabel('⇧⌘Z ⌫', true)).toBe('Ctrl+Shift+Z Delete');
  });
});
