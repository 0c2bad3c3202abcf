// Every editor command, once: its keys, when they apply, its buttons and tooltip, the history it
// makes and, where the frame or the timeline owns the work, what it does. The keyboard handler,
// the toolbar and tablet bars, and the shortcut dialog all read this table. Commands whose work
// belongs to a part still to come (playback, cues, timeline view) are declared here already and
// do nothing until that part hands over its action with `provideCommand` (./commands).
import type { SelectionState } from './selection';
import type { DraftStore } from './store';
import { runDelete, runNewText, runSplit, runTrim } from './timeline-commands';

/** What a command works on. */
export interface CommandContext {
  store: DraftStore;
  selection: SelectionState;
  playhead(): number;
  /** The editor's status line. */
  status(text: string): void;
}

/** A modifier that must be held (true), must not be (false), or does not matter ('any'). */
export type Held = boolean | 'any';

/**
 * One key a command listens to. `key` is `KeyboardEvent.key` in lower case (' ', 'arrowleft',
 * 'escape', 'b'); ⌘ (`mod`) stands for Command or Ctrl. Modifiers left out must not be held.
 */
export interface KeyBinding {
  key: string;
  mod?: Held;
  shift?: Held;
  alt?: Held;
}

/**
 * When a command's keys apply. The page keymap (the editor's document-wide handler) knows the
 * first four; `cue-field` keys belong to the keymap of a cue's text field (list or timeline box).
 *   anytime         also in input fields
 *   fullscreen      only during full-screen playback
 *   outside-fields  the focus is not in a text input, text area, selector or editable element
 *   with-selection  outside fields, and something is selected
 *   cue-field       in a cue's text field, through that field's own handler
 */
export type When = 'anytime' | 'fullscreen' | 'outside-fields' | 'with-selection' | 'cue-field';

/** What one run does to the undo history: one new step, a step that coalesces, or nothing. */
export type History = 'step' | 'coalesced' | 'none';

export interface EditorCommand {
  id: string;
  /** Its name: the tablet bar's button text. */
  label: string;
  /** The desktop button's tooltip, keys in macOS symbols (rewritten per platform). */
  title?: string;
  keys: readonly KeyBinding[];
  when: When;
  history: History;
  /** Element ids of its desktop toolbar buttons (they show `title`). */
  toolbar?: readonly string[];
  /** Element ids of its tablet bar buttons (they show `label`). */
  tablet?: readonly string[];
  /** Its buttons are enabled only while this holds; asked after every change. */
  enabled?(ctx: CommandContext): boolean;
  /** The key keeps the browser's own action (every other handled key cancels it). */
  keepsDefault?: boolean;
  /** The work, when the frame or the timeline owns it; other parts provide theirs. */
  run?(ctx: CommandContext): void;
}

const any = 'any' as const;

const COMMANDS = [
  // anytime
  {
    id: 'undo',
    label: '撤销',
    title: '撤销（⌘Z）',
    keys: [{ key: 'z', mod: true }],
    when: 'anytime',
    history: 'none',
    toolbar: ['btn-undo'],
    tablet: ['pb-undo'],
    enabled: (ctx) => ctx.store.canUndo(),
    run: (ctx) => ctx.store.undo(),
  },
  {
    id: 'redo',
    label: '重做',
    title: '重做（⇧⌘Z）',
    keys: [{ key: 'z', mod: true, shift: true }],
    when: 'anytime',
    history: 'none',
    toolbar: ['btn-redo'],
    tablet: ['pb-redo'],
    enabled: (ctx) => ctx.store.canRedo(),
    run: (ctx) => ctx.store.redo(),
  },
  {
    id: 'save',
    label: '保存',
    keys: [{ key: 's', mod: true }],
    when: 'anytime',
    history: 'none',
    run: (ctx) => void ctx.store.save(),
  },
  {
    id: 'help',
    label: '快捷键',
    title: '快捷键（⌘/）',
    keys: [{ key: '/', mod: true }],
    when: 'anytime',
    history: 'none',
    toolbar: ['btn-help'],
  },
  {
    id: 'fullscreen',
    label: '全屏播放',
    keys: [{ key: 'f', mod: true, shift: true }],
    when: 'anytime',
    history: 'none',
  },
  {
    id: 'exit-fullscreen',
    label: '退出全屏',
    keys: [{ key: 'escape', mod: any, shift: any, alt: any }],
    when: 'fullscreen',
    history: 'none',
  },

  // outside input fields
  { id: 'play', label: '播放 / 暂停', keys: [{ key: ' ', shift: any }], when: 'outside-fields', history: 'none' },
  { id: 'seek-back', label: '后退 2 秒', keys: [{ key: 'arrowleft' }], when: 'outside-fields', history: 'none' },
  { id: 'seek-forward', label: '前进 2 秒', keys: [{ key: 'arrowright' }], when: 'outside-fields', history: 'none' },
  {
    id: 'seek-back-fine',
    label: '后退 0.1 秒',
    keys: [{ key: 'arrowleft', shift: true }],
    when: 'outside-fields',
    history: 'none',
  },
  {
    id: 'seek-forward-fine',
    label: '前进 0.1 秒',
    keys: [{ key: 'arrowright', shift: true }],
    when: 'outside-fields',
    history: 'none',
  },
  {
    id: 'prev-cue',
    label: '上一条字幕',
    keys: [{ key: 'arrowup', shift: any }],
    when: 'outside-fields',
    history: 'none',
  },
  {
    id: 'next-cue',
    label: '下一条字幕',
    keys: [{ key: 'arrowdown', shift: any }],
    when: 'outside-fields',
    history: 'none',
  },
  {
    id: 'replay-cue',
    label: '重听当前这条字幕',
    keys: [{ key: 'r', shift: any }],
    when: 'outside-fields',
    history: 'none',
    keepsDefault: true,
  },
  { id: 'speed-down', label: '放慢播放', keys: [{ key: '[' }], when: 'outside-fields', history: 'none' },
  { id: 'speed-up', label: '加快播放', keys: [{ key: ']' }], when: 'outside-fields', history: 'none' },
  {
    id: 'edit-cue',
    label: '在时间线上改当前这条字幕',
    keys: [{ key: 'enter', shift: any }],
    when: 'outside-fields',
    history: 'none',
  },
  {
    id: 'tl-split',
    label: '分割',
    title: '分割：在播放头处拆分选中的片段（⌘B）',
    keys: [{ key: 'b', mod: true }],
    when: 'outside-fields',
    history: 'step',
    toolbar: ['tl-split'],
    run: runSplit,
  },
  {
    id: 'tl-trim-left',
    label: '向左裁剪',
    title: '向左裁剪：剪掉选中片段在播放头左边的部分（Q）',
    keys: [{ key: 'q', shift: any }],
    when: 'with-selection',
    history: 'step',
    toolbar: ['tl-trim-left'],
    run: (ctx) => runTrim(ctx, 'start'),
  },
  {
    id: 'tl-trim-right',
    label: '向右裁剪',
    title: '向右裁剪：剪掉选中片段在播放头右边的部分（W）',
    keys: [{ key: 'w', shift: any }],
    when: 'with-selection',
    history: 'step',
    toolbar: ['tl-trim-right'],
    run: (ctx) => runTrim(ctx, 'end'),
  },
  {
    id: 'tl-delete',
    label: '删除',
    title: '删除选中的片段（⌫）',
    keys: [
      { key: 'backspace', shift: any },
      { key: 'delete', shift: any },
    ],
    when: 'with-selection',
    history: 'step',
    toolbar: ['tl-delete'],
    run: runDelete,
  },
  {
    id: 'tl-text',
    label: '新建文本',
    title: '新建文本：在播放头处加一段文本（如顶部标题）',
    keys: [],
    when: 'outside-fields',
    history: 'step',
    toolbar: ['tl-text'],
    run: runNewText,
  },
  {
    id: 'tl-proof',
    label: '字幕视图',
    title: '字幕视图：放大到能看清每条字幕（校对用）',
    keys: [],
    when: 'outside-fields',
    history: 'none',
    toolbar: ['tl-proof'],
  },
  {
    id: 'tl-fit',
    label: '缩放到全片',
    title: '缩放到能看到全片',
    keys: [],
    when: 'outside-fields',
    history: 'none',
    toolbar: ['tl-fit'],
  },
  {
    id: 'zoom-in',
    label: '时间线放大',
    title: '放大（⌘=）',
    keys: [
      { key: '=', mod: true, shift: any },
      { key: '+', mod: true, shift: any },
    ],
    when: 'outside-fields',
    history: 'none',
    toolbar: ['tl-zoom-in'],
  },
  {
    id: 'zoom-out',
    label: '时间线缩小',
    title: '缩小（⌘-）',
    keys: [{ key: '-', mod: true, shift: any }],
    when: 'outside-fields',
    history: 'none',
    toolbar: ['tl-zoom-out'],
  },

  // a cue's text field
  { id: 'cue-play', label: '播放 / 暂停', keys: [{ key: 'tab' }], when: 'cue-field', history: 'none' },
  {
    id: 'cue-replay',
    label: '从头重听这一条',
    keys: [{ key: 'tab', shift: true }],
    when: 'cue-field',
    history: 'none',
  },
  { id: 'cue-prev', label: '上一条', keys: [{ key: 'arrowup' }], when: 'cue-field', history: 'none' },
  {
    id: 'cue-next',
    label: '下一条',
    keys: [{ key: 'arrowdown' }, { key: 'enter', shift: any }],
    when: 'cue-field',
    history: 'none',
  },
  { id: 'cue-split', label: '在光标处拆成两条', keys: [{ key: 'b', mod: true }], when: 'cue-field', history: 'step' },
  { id: 'cue-merge', label: '和下一条合并', keys: [{ key: 'j', mod: true }], when: 'cue-field', history: 'step' },
  { id: 'cue-close', label: '退出编辑', keys: [{ key: 'escape' }], when: 'cue-field', history: 'none' },
] as const satisfies readonly EditorCommand[];

export type CommandId = (typeof COMMANDS)[number]['id'];

/** The table by id. */
export const EDITOR_COMMANDS: Readonly<Record<CommandId, EditorCommand>> = Object.freeze(
  Object.fromEntries(COMMANDS.map((c) => [c.id, c as EditorCommand])) as Record<CommandId, EditorCommand>,
);

/** The table in declaration order (the order keys are looked up and buttons wired). */
export const COMMAND_LIST: readonly EditorCommand[] = COMMANDS;

/** One line of the shortcut dialog: a group heading, or keys with what they do. */
export type HelpRow =
  | { group: string }
  | {
      /** The keys column is these commands' first keys, joined by " / ", unless `keys` says. */
      ids: readonly CommandId[];
      keys?: string;
      text: string;
    };

export const HELP_ROWS: readonly HelpRow[] = [
  { group: '任何时候' },
  { ids: ['undo', 'redo'], text: '撤销 / 重做' },
  { ids: ['help'], text: '打开这个快捷键窗口（也可以点时间线工具条最右边的键盘图标）' },
  { ids: ['save'], text: '立刻保存（平时改完会自动保存）' },
  { group: '不在输入框里时' },
  { ids: ['play'], text: '播放 / 暂停' },
  { ids: ['seek-back', 'seek-forward'], text: '后退 / 前进 2 秒（按住 Shift 是 0.1 秒）' },
  { ids: ['prev-cue', 'next-cue'], text: '上一条 / 下一条字幕' },
  { ids: ['replay-cue'], text: '重听当前这条字幕' },
  { ids: ['speed-down', 'speed-up'], text: '放慢 / 加快播放（0.5× 到 2×，音调不变）' },
  { ids: ['edit-cue'], text: '在时间线上改当前这条字幕（也可以双击字幕块）' },
  { ids: ['tl-split'], text: '在播放头处拆分选中的片段' },
  { ids: ['tl-trim-left', 'tl-trim-right'], text: '向左 / 向右裁剪：剪掉选中片段在播放头左边 / 右边的部分' },
  { ids: ['tl-delete'], text: '删除选中的片段' },
  { ids: ['zoom-in', 'zoom-out'], text: '时间线放大 / 缩小（也可以 ⌘ + 滚轮；滚轮左右移动）' },
  { group: '改字幕时（时间线上的编辑框、字幕列表的输入框都一样）' },
  { ids: ['cue-play'], text: '播放 / 暂停（手不用离开键盘）' },
  { ids: ['cue-replay'], keys: 'Shift + Tab', text: '从头重听这一条' },
  { ids: ['cue-prev', 'cue-next'], keys: '↑ / ↓、Enter', text: '上一条 / 下一条' },
  { ids: ['cue-split'], text: '在光标处拆成两条' },
  { ids: ['cue-merge'], text: '和下一条合并' },
  { ids: ['cue-close'], text: '退出编辑' },
];
