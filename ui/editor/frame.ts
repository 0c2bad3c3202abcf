// The editor page as a whole: opening a draft and leaving it, the title bar, the panels, the
// history buttons, the keyboard shortcuts, and the ways back to the home page.
import { appWindow } from '../host';
import { loadDraftEntries } from '../model';
import type { Draft } from '../model';
import type { DraftHandle } from '../shell/boot';
import { registerBackHandler } from '../shell/back';
import { registerCloseGuard } from '../shell/closing';
import { showModal } from '../shell/dialogs';
import { isTypingField } from '../shell/editable';
import { currentPage, showPage } from '../shell/pages';
import { isTablet } from '../shell/platform';
import { platformShortcutLabel } from '../shell/shortcuts';
import {
  assertCommandTable,
  bindToolbar,
  provideCommand,
  refreshCommandButtons,
  runCommand,
  type CommandContext,
} from './commands';
import { renderHelp } from './help';
import { decideKey } from './keys';
import { nextSaveLabel, openedLabel, type SaveLabel } from './save-state';
import { SelectionState } from './selection';
import { DraftStore, STATUS_MS, browserStoreEnv, type ChangeKind } from './store';
import { wireSplitters } from './splitters';
import { editorViews, type EditorView } from './views';

export const store = new DraftStore(browserStoreEnv());
export const selection = new SelectionState();

const el = <T extends HTMLElement = HTMLElement>(id: string): T => document.getElementById(id) as T;

let onLeave: (() => void) | null = null;
let maximisedByUs = false;
let leaving = false;
let statusTimer: ReturnType<typeof setTimeout> | null = null;
let saveLabel: SaveLabel = { text: '', bad: false };

function setSaveLabel(label: SaveLabel): void {
  saveLabel = label;
  const node = el('save-state');
  node.textContent = label.text;
  node.classList.toggle('bad', label.bad);
}

/** The editor's one status line; the text fades 4 s after the latest message. */
export function showStatus(text: string): void {
  const line = el('ed-status');
  line.textContent = text;
  line.classList.add('show');
  if (statusTimer !== null) clearTimeout(statusTimer);
  statusTimer = setTimeout(() => line.classList.remove('show'), STATUS_MS);
}

export const commandContext: CommandContext = {
  store,
  selection,
  playhead: () => editorViews.playhead(),
  status: showStatus,
};

function showTab(tab: 'cues' | 'materials'): void {
  for (const btn of document.querySelectorAll<HTMLElement>('[data-edtab]')) {
    const on = btn.dataset.edtab === tab;
    btn.classList.toggle('on', on);
    btn.setAttribute('aria-selected', String(on));
  }
  el('panel-cues').hidden = tab !== 'cues';
  el('panel-materials').hidden = tab !== 'materials';
}

/** The editor's change listener: every registered view, step by step. */
export function onDraftChanged(kind: ChangeKind): void {
  selection.afterChange(kind, store.draft);
  editorViews.change(kind);
}

function setIfChanged<T extends HTMLElement, K extends 'textContent' | 'value'>(
  node: T,
  key: K & keyof T,
  v: string,
): void {
  if (node[key] !== v) (node as Record<K, unknown>)[key] = v;
}

/** What the frame itself shows of the draft: the last three steps of a change. */
const frameView: EditorView = {
  name: 'frame',
  buttons: () => refreshCommandButtons((id) => document.getElementById(id) as HTMLButtonElement | null, commandContext),
  // These run after every keystroke; writing what is already shown still costs a style pass.
  count: () => setIfChanged(el('cue-count'), 'textContent', `${store.draft.cues.length} 条`),
  title: () => {
    const name = el<HTMLInputElement>('draft-name');
    if (document.activeElement !== name) setIfChanged(name, 'value', store.draft.name);
    setIfChanged(el<HTMLSelectElement>('ratio'), 'value', store.draft.ratio);
  },
};

async function resolveEntry(entry: DraftHandle): Promise<{ dir: string; draft: Draft; mtime: number } | null> {
  const given = entry as Partial<{ draft: Draft; mtime: number }>;
  if (given.draft) return { dir: entry.dir, draft: given.draft, mtime: given.mtime ?? Date.now() };
  const found = (await loadDraftEntries()).find((e) => e.dir === entry.dir);
  return found ?? null;
}

export async function openEditor(entry: DraftHandle, leave: () => void): Promise<void> {
  const open = await resolveEntry(entry);
  if (!open) return;
  onLeave = leave;
  maximisedByUs = false;
  if (!isTablet) {
    const [max, full] = await Promise.all([appWindow.isMaximized(), appWindow.isFullscreen()]).catch(() => [
      true,
      true,
    ]);
    if (!max && !full) {
      await appWindow.maximize().catch(() => undefined);
      maximisedByUs = true;
    }
  }
  editorViews.notify('beforeLoad');
  setSaveLabel(openedLabel(open.mtime));
  selection.clear();
  store.load({ dir: open.dir, draft: open.draft });
  editorViews.notify('afterLoad', open.draft);
  showPage('editor');
  editorViews.notify('layout');
  showTab(isTablet || open.draft.materials.length > 0 ? 'cues' : 'materials');
  editorViews.notify('afterOpen', open.draft);
}

export async function leaveEditor(): Promise<void> {
  if (leaving || currentPage() !== 'editor') return;
  leaving = true;
  try {
    editorViews.notify('beforeLeave');
    await store.save();
    showPage('home');
    if (maximisedByUs) await appWindow.unmaximize().catch(() => undefined);
    maximisedByUs = false;
    const done = onLeave;
    onLeave = null;
    done?.();
  } finally {
    leaving = false;
  }
}

/** The ways out: leave full-screen playback first, then the editor. */
function goHome(): void {
  if (editorViews.isFullscreen()) editorViews.notify('exitFullscreen');
  void leaveEditor();
}

function commitName(): void {
  const field = el<HTMLInputElement>('draft-name');
  const name = field.value.trim();
  if (name === '' || name === store.draft.name) {
    field.value = store.draft.name;
    return;
  }
  store.commit('edit', (d) => void (d.name = name));
}

function wireTitleFields(): void {
  const name = el<HTMLInputElement>('draft-name');
  name.addEventListener('change', commitName);
  name.addEventListener('keydown', (e) => {
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === 'Enter') name.blur();
    if (e.key === 'Escape') {
      name.value = store.draft.name;
      name.blur();
    }
  });
  const ratio = el<HTMLSelectElement>('ratio');
  ratio.addEventListener('change', () => {
    const value = ratio.value;
    if (value === store.draft.ratio) return;
    store.commit('edit', (d) => void (d.ratio = value));
    editorViews.notify('layout');
  });
}

function openHelp(): void {
  showModal(el<HTMLDialogElement>('dlg-help'));
}

/** The commands whose work is the frame's own (the table runs history, saving and the timeline's). */
function provideOwnCommands(): void {
  provideCommand('help', openHelp);
  provideCommand('exit-fullscreen', () => editorViews.notify('exitFullscreen'));
}

/** A field whose own keys apply: text inputs, text areas, selectors, editable content. */
function focusInField(): boolean {
  const active = document.activeElement;
  return active instanceof HTMLSelectElement || isTypingField(active);
}

export function editorKeyDown(e: KeyboardEvent): void {
  const decision = decideKey(
    {
      key: e.key,
      mod: e.metaKey || e.ctrlKey,
      shift: e.shiftKey,
      alt: e.altKey,
      composing: e.isComposing || e.keyCode === 229,
    },
    {
      editorShown: currentPage() === 'editor',
      dialogOpen: document.querySelector('dialog[open]') !== null,
      fullscreen: editorViews.isFullscreen(),
      inField: focusInField(),
      hasSelection: selection.current !== null,
    },
  );
  if (!decision) return;
  if (decision.preventDefault) e.preventDefault();
  runCommand(decision.action, commandContext);
}

function onBack(): boolean {
  if (currentPage() !== 'editor') return false;
  if (editorViews.isFullscreen()) editorViews.notify('exitFullscreen');
  else if (editorViews.collapse()) return true;
  else if (selection.current !== null) selection.clear();
  else void leaveEditor();
  return true;
}

function wireButtons(): void {
  const label = (t: string): string => platformShortcutLabel(t);
  bindToolbar((id) => document.getElementById(id), commandContext, label);
  renderHelp(el<HTMLTableElement>('help-keys'), label);
  el('btn-home').addEventListener('click', goHome);
  for (const btn of document.querySelectorAll<HTMLElement>('[data-edtab]')) {
    btn.addEventListener('click', () => showTab(btn.dataset.edtab === 'cues' ? 'cues' : 'materials'));
  }
}

/** Wires the editor page once at start; a command table that does not hold together stops it. */
export function wireEditor(): void {
  assertCommandTable();
  editorViews.register(frameView);
  store.on(onDraftChanged);
  store.onSaveState = (state, error) => setSaveLabel(nextSaveLabel(saveLabel, state, Date.now(), error));
  provideOwnCommands();
  wireTitleFields();
  wireButtons();
  wireSplitters(() => editorViews.notify('layout'));
  window.addEventListener('resize', () => currentPage() === 'editor' && editorViews.notify('layout'));
  document.addEventListener('keydown', editorKeyDown);
  registerCloseGuard(() => {
    if (currentPage() !== 'editor') return true;
    goHome();
    return false;
  });
  registerBackHandler(onBack);
  window.addEventListener('beforeunload', () => void store.save());
}
