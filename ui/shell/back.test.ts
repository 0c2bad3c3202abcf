import { describe, expect, it } from 'vitest';
import { runBack, type BackHandler, type BackSurface } from './back';

interface World {
  dialogs: string[];
  rowMenu: boolean;
  typing: boolean;
  log: string[];
}

function surface(w: World): BackSurface {
  return {
    openDialogs: () => [...w.dialogs],
    closeDialog: (id) => {
      w.dialogs = w.dialogs.filter((d) => d !== id);
      w.log.push(`close ${id}`);
    },
    rowMenuOpen: () => w.rowMenu,
    closeRowMenu: () => {
      w.rowMenu = false;
      w.log.push('close menu');
    },
    blurTypingField: () => {
      if (!w.typing) return false;
      w.typing = false;
      w.log.push('blur');
      return true;
    },
  };
}

function world(init: Partial<World> = {}): World {
  return { dialogs: [], rowMenu: false, typing: false, log: [], ...init };
}

function handler(w: World, name: string, consumes: boolean): BackHandler {
  return () => {
    w.log.push(name);
    return consumes;
  };
}

describe('kvBack', () => {
  it('closes only the open dialog, before anything else', () => {
    const w = world({ dialogs: ['dlg-confirm'], rowMenu: true, typing: true });
    expect(runBack(surface(w), [handler(w, 'editor', true)])).toBe(true);
    expect(w.log).toEqual(['close dlg-confirm']);
    expect(w.rowMenu).toBe(true);
  });

  it('closes the topmost of two dialogs', () => {
    const w = world({ dialogs: ['dlg-loc', 'dlg-input'] });
    expect(runBack(surface(w))).toBe(true);
    expect(w.dialogs).toEqual(['dlg-loc']);
  });

  it('never dismisses the consent dialog but still consumes the gesture', () => {
    const w = world({ dialogs: ['dlg-privacy'], rowMenu: true });
    expect(runBack(surface(w), [handler(w, 'editor', true)])).toBe(true);
    expect(w.log).toEqual([]);
    expect(w.dialogs).toEqual(['dlg-privacy']);
  });

  it('closes the policy viewer opened from the consent dialog, and leaves the consent', () => {
    const w = world({ dialogs: ['dlg-policy', 'dlg-privacy'] });
    expect(runBack(surface(w))).toBe(true);
    expect(w.dialogs).toEqual(['dlg-privacy']);
  });

  it('then the row menu, then a focused field', () => {
    const w = world({ rowMenu: true, typing: true });
    const s = surface(w);
    expect(runBack(s)).toBe(true);
    expect(runBack(s)).toBe(true);
    expect(w.log).toEqual(['close menu', 'blur']);
  });

  it('asks the handlers newest first and stops at the first that consumes', () => {
    const w = world();
    const stack = [handler(w, 'first', true), handler(w, 'second', false), handler(w, 'third', true)];
    expect(runBack(surface(w), stack)).toBe(true);
    expect(w.log).toEqual(['third']);
    const declining = [handler(w, 'a', true), handler(w, 'b', false)];
    w.log = [];
    expect(runBack(surface(w), declining)).toBe(true);
    expect(w.log).toEqual(['b', 'a']);
  });

  it('answers false when nothing takes the gesture', () => {
    const w = world();
    expect(runBack(surface(w), [handler(w, 'editor', false)])).toBe(false);
    expect(runBack(surface(w), [])).toBe(false);
  });
});
