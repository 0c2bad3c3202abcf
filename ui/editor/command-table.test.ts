import { afterEach, describe, expect, it } from 'vitest';
import {
  COMMAND_LIST,
  EDITOR_COMMANDS,
  type CommandContext,
  type CommandId,
  type EditorCommand,
} from './command-table';
import { assertCommandTable, checkCommandTable, provideCommand, runCommand } from './commands';
import { helpLines } from './help';
import { commandAt, decideKey, keyLabel, type KeyContext, type KeyInput } from './keys';
import { SelectionState } from './selection';
import { mkCue, mkStore } from './testing/store';

// Keys written as on the key caps: ⌘ Command/Ctrl, ⇧ Shift, ⌥ Alt, then the key's name.
function press(combo: string): KeyInput {
  const mods = /^[⌘⇧⌥]*/u.exec(combo)![0];
  const name = combo.slice(mods.length);
  const key = { Space: ' ', Esc: 'Escape' }[name] ?? name;
  return { key, mod: mods.includes('⌘'), shift: mods.includes('⇧'), alt: mods.includes('⌥'), composing: false };
}

const base: KeyContext = {
  editorShown: true,
  dialogOpen: false,
  fullscreen: false,
  inField: false,
  hasSelection: false,
};

// The situations a key can meet on the editor page.
const CONTEXTS = {
  plain: base,
  selected: { ...base, hasSelection: true },
  field: { ...base, inField: true },
  fieldSelected: { ...base, inField: true, hasSelection: true },
  fullscreen: { ...base, fullscreen: true },
  fullscreenField: { ...base, fullscreen: true, inField: true },
} satisfies Record<string, KeyContext>;

type Where = keyof typeof CONTEXTS;
/** Where every page key applies: full screen, something selected, the focus outside fields. */
const EVERYTHING: KeyContext = { ...base, fullscreen: true, hasSelection: true };
const ALL: Where[] = ['plain', 'selected', 'field', 'fieldSelected', 'fullscreen', 'fullscreenField'];
const OUTSIDE: Where[] = ['plain', 'selected', 'fullscreen'];
const SELECTED: Where[] = ['selected'];

// Every key of the editor page and where it applies; anywhere else it must do nothing.
const PAGE_KEYS: Array<[combo: string, id: CommandId, where: Where[]]> = [
  ['⌘Z', 'undo', ALL],
  ['⇧⌘Z', 'redo', ALL],
  ['⌘S', 'save', ALL],
  ['⌘/', 'help', ALL],
  ['⇧⌘F', 'fullscreen', ALL],
  ['Esc', 'exit-fullscreen', ['fullscreen', 'fullscreenField']],
  ['⇧Esc', 'exit-fullscreen', ['fullscreen', 'fullscreenField']],
  ['Space', 'play', OUTSIDE],
  ['[', 'speed-down', OUTSIDE],
  [']', 'speed-up', OUTSIDE],
  ['⇧Space', 'play', OUTSIDE],
  ['ArrowLeft', 'seek-back', OUTSIDE],
  ['ArrowRight', 'seek-forward', OUTSIDE],
  ['⇧ArrowLeft', 'seek-back-fine', OUTSIDE],
  ['⇧ArrowRight', 'seek-forward-fine', OUTSIDE],
  ['ArrowUp', 'prev-cue', OUTSIDE],
  ['ArrowDown', 'next-cue', OUTSIDE],
  ['r', 'replay-cue', OUTSIDE],
  ['R', 'replay-cue', OUTSIDE],
  ['Enter', 'edit-cue', OUTSIDE],
  ['⌘b', 'tl-split', OUTSIDE],
  ['⌘B', 'tl-split', OUTSIDE],
  ['q', 'tl-trim-left', SELECTED],
  ['⇧Q', 'tl-trim-left', SELECTED],
  ['w', 'tl-trim-right', SELECTED],
  ['Backspace', 'tl-delete', SELECTED],
  ['Delete', 'tl-delete', SELECTED],
  ['⌘=', 'zoom-in', OUTSIDE],
  ['⇧⌘+', 'zoom-in', OUTSIDE],
  ['⌘-', 'zoom-out', OUTSIDE],
];

// Near misses: a modifier too many or too few means nothing anywhere.
const NOTHING = [
  'z',
  '⌥⌘Z',
  '⇧⌘S',
  '⇧⌘/',
  '⌘F',
  '⌘Space',
  '⌘ArrowLeft',
  '⌥ArrowLeft',
  '⇧⌘B',
  'b',
  '⌘Q',
  '⌘R',
  '⌥R',
  '=',
  'Tab',
  '⌘J',
];

describe('the command table', () => {
  it.each(PAGE_KEYS)('%s runs %s where it applies and nowhere else', (combo, id, where) => {
    for (const [name, ctx] of Object.entries(CONTEXTS)) {
      const want = where.includes(name as Where) ? id : null;
      expect(decideKey(press(combo), ctx)?.action ?? null, `${combo} in ${name}`).toBe(want);
    }
  });

  it('does nothing while the page is hidden, a dialog is open or an input method composes', () => {
    for (const [combo] of PAGE_KEYS) {
      for (const ctx of Object.values(CONTEXTS)) {
        expect(decideKey(press(combo), { ...ctx, editorShown: false })).toBeNull();
        expect(decideKey(press(combo), { ...ctx, dialogOpen: true })).toBeNull();
        expect(decideKey({ ...press(combo), composing: true }, ctx)).toBeNull();
      }
    }
    for (const combo of NOTHING) {
      for (const ctx of Object.values(CONTEXTS)) expect(decideKey(press(combo), ctx), combo).toBeNull();
    }
  });

  it('declares no page key that the cases above leave out', () => {
    for (const command of COMMAND_LIST.filter((c) => c.when !== 'cue-field')) {
      for (const binding of command.keys) {
        const alone = [{ ...command, keys: [binding] }];
        const hit = PAGE_KEYS.some(
          ([combo, id]) => id === command.id && commandAt(press(combo), EVERYTHING, 'page', alone),
        );
        expect(hit, `${command.id} ${keyLabel(binding)} has no case`).toBe(true);
      }
    }
  });

  it('keeps the cue field keys in their own keymap', () => {
    const cue: Array<[string, CommandId]> = [
      ['Tab', 'cue-play'],
      ['⇧Tab', 'cue-replay'],
      ['ArrowUp', 'cue-prev'],
      ['ArrowDown', 'cue-next'],
      ['Enter', 'cue-next'],
      ['⌘B', 'cue-split'],
      ['⌘J', 'cue-merge'],
      ['Esc', 'cue-close'],
    ];
    for (const [combo, id] of cue) {
      expect(commandAt(press(combo), CONTEXTS.field, 'cue-field')?.id).toBe(id);
      expect(decideKey(press(combo), CONTEXTS.field)?.action ?? null).toBeNull();
    }
    expect(commandAt(press('⌘Z'), CONTEXTS.field, 'cue-field')).toBeNull();
  });

  it('lets R keep the browser default and cancels it for every other key', () => {
    for (const [combo, id] of PAGE_KEYS) {
      expect(decideKey(press(combo), EVERYTHING)?.preventDefault, combo).toBe(id !== 'replay-cue');
    }
  });
});

describe('the table holds together', () => {
  const cmd = (
    id: string,
    keys: EditorCommand['keys'],
    when: EditorCommand['when'] = 'outside-fields',
  ): EditorCommand => ({
    id,
    label: id,
    keys,
    when,
    history: 'none',
  });

  it('has no key bound twice and a help line for every row', () => {
    expect(checkCommandTable()).toEqual([]);
    expect(() => assertCommandTable()).not.toThrow();
  });

  it.each([
    [[cmd('a', [{ key: 'q' }]), cmd('b', [{ key: 'q' }], 'with-selection')], 'key Q is bound to both "a" and "b"'],
    [
      [cmd('a', [{ key: 'z', mod: true, shift: 'any' }]), cmd('b', [{ key: 'z', mod: true, shift: true }], 'anytime')],
      'key ⌘Z is bound to both "a" and "b"',
    ],
    [
      [cmd('a', [{ key: 'escape', alt: 'any' }], 'fullscreen'), cmd('b', [{ key: 'escape', alt: true }])],
      'key Esc is bound to both "a" and "b"',
    ],
    [[cmd('a', [{ key: 'x' }, { key: 'x', shift: 'any' }])], 'key X is bound to both "a" and "a"'],
    [[cmd('a', []), cmd('a', [])], 'editor command "a" is declared twice'],
  ])('refuses a duplicate binding: %#', (table, message) => {
    expect(checkCommandTable(table)).toEqual([message]);
    expect(() => assertCommandTable(table)).toThrow(message);
  });

  it('allows one key in two keymaps and two shifts of one key', () => {
    const table = [
      cmd('a', [{ key: 'b', mod: true }]),
      cmd('b', [{ key: 'b', mod: true }], 'cue-field'),
      cmd('c', [{ key: 'b', mod: true, shift: true }]),
    ];
    expect(checkCommandTable(table)).toEqual([]);
  });
});

describe('running commands', () => {
  const unprovide: Array<() => void> = [];
  afterEach(() => unprovide.splice(0).forEach((off) => off()));

  function context(): { ctx: CommandContext; messages: string[] } {
    const h = mkStore({ cues: [mkCue('c', 0, 4, '一二三四')] });
    const messages: string[] = [];
    return {
      ctx: { store: h.store, selection: new SelectionState(), playhead: () => 1, status: (t) => messages.push(t) },
      messages,
    };
  }

  it('runs a declared command only once its part provides the action, and refuses unknown or doubled ones', () => {
    const { ctx } = context();
    const played: number[] = [];
    expect(runCommand('play', ctx)).toBe(false);
    unprovide.push(provideCommand('play', (c) => played.push(c.playhead())));
    expect(runCommand('play', ctx)).toBe(true);
    expect(played).toEqual([1]);
    expect(() => provideCommand('plya', () => undefined)).toThrow(
      'editor command "plya" is not declared in the command table',
    );
    expect(() => provideCommand('play', () => undefined)).toThrow('editor command "play" already has its action');
    expect(() => provideCommand('undo', () => undefined)).toThrow('editor command "undo" already has its action');
    unprovide.pop()!();
    expect(runCommand('play', ctx)).toBe(false);
  });

  it('makes the history each command declares', () => {
    for (const command of COMMAND_LIST.filter((c) => c.run)) {
      const { ctx } = context();
      ctx.selection.set({ kind: 'cue', id: 'c' });
      const before = ctx.store.undoStack.length;
      runCommand(command.id as CommandId, ctx);
      const steps = ctx.store.undoStack.length - before;
      if (command.history === 'none') expect(steps, command.id).toBeLessThanOrEqual(0);
      else expect(steps, command.id).toBe(1);
    }
  });

  it('names every button that shows a key with that key in its tooltip', () => {
    for (const command of COMMAND_LIST) {
      const first = command.keys[0];
      if (command.title && first) expect(command.title, command.id).toContain(keyLabel(first));
    }
    expect(EDITOR_COMMANDS.undo.tablet).toEqual(['pb-undo']);
  });
});

describe('the shortcut dialog', () => {
  it('lists the keys the table declares, with their texts', () => {
    const rows = helpLines().map((l) => ('group' in l ? `# ${l.group}` : `${l.keys} | ${l.text}`));
    expect(rows).toEqual([
      '# 任何时候',
      '⌘Z / ⇧⌘Z | 撤销 / 重做',
      '⌘/ | 打开这个快捷键窗口（也可以点时间线工具条最右边的键盘图标）',
      '⌘S | 立刻保存（平时改完会自动保存）',
      '# 不在输入框里时',
      '空格 | 播放 / 暂停',
      '← / → | 后退 / 前进 2 秒（按住 Shift 是 0.1 秒）',
      '↑ / ↓ | 上一条 / 下一条字幕',
      'R | 重听当前这条字幕',
      '[ / ] | 放慢 / 加快播放（0.5× 到 2×，音调不变）',
      'Enter | 在时间线上改当前这条字幕（也可以双击字幕块）',
      '⌘B | 在播放头处拆分选中的片段',
      'Q / W | 向左 / 向右裁剪：剪掉选中片段在播放头左边 / 右边的部分',
      '⌫ | 删除选中的片段',
      '⌘= / ⌘- | 时间线放大 / 缩小（也可以 ⌘ + 滚轮；滚轮左右移动）',
      '# 改字幕时（时间线上的编辑框、字幕列表的输入框都一样）',
      'Tab | 播放 / 暂停（手不用离开键盘）',
      'Shift + Tab | 从头重听这一条',
      '↑ / ↓、Enter | 上一条 / 下一条',
      '⌘B | 在光标处拆成两条',
      '⌘J | 和下一条合并',
      'Esc | 退出编辑',
    ]);
  });
});
