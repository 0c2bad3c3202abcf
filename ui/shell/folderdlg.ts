// The location chooser: where to move (or upload) something, among folders that exist only
// in an index. It never changes the folder list itself.
import { dialogById } from './dialogs';
import type { InputDialog } from './inputdlg';
import {
  folderChain,
  isValidLocation,
  parseRecent,
  pushRecent,
  serializeRecent,
  type FolderLike,
  type Location,
} from './locations';

export interface ChooseLocationOptions {
  title: string;
  okLabel: string;
  /** Names before the folder path; the last is the clickable root. */
  root: readonly string[];
  folders(): readonly FolderLike[];
  initial: Location;
  ban?: ReadonlySet<string>;
  recentKey: string;
  prompt: InputDialog;
  /** Creates a folder; completes with an error text or nothing. Absent: no new-folder button. */
  mkdir?(name: string, parent: Location): Promise<string | void | undefined>;
}

/** Cancelled, or the chosen location (`{ location: null }` is the root). */
export type LocationChoice = { location: Location } | undefined;

function readRecent(key: string): Location[] {
  try {
    return parseRecent(localStorage.getItem(key));
  } catch {
    return [];
  }
}

function rememberRecent(key: string, loc: Location): void {
  try {
    localStorage.setItem(key, serializeRecent(pushRecent(readRecent(key), loc)));
  } catch {
    // Without storage the chooser still works; it just remembers nothing.
  }
}

const FOLDER_ICON =
  '<svg class="loc-ico" viewBox="0 0 16 16" aria-hidden="true"><path d="M1.8 4.2V12a1 1 0 0 0 1 1h10.4a1 1 0 0 0 1-1V6a1 1 0 0 0-1-1H8L6.6 3.5H2.8a1 1 0 0 0-1 .7z"/></svg>';
const CHEVRON = '<svg class="loc-chev" viewBox="0 0 16 16" aria-hidden="true"><path d="m6 3.5 4.5 4.5L6 12.5"/></svg>';

function button(cls: string, label: string, icon: string, onClick: () => void): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = cls;
  b.innerHTML = icon;
  const span = document.createElement('span');
  span.textContent = label;
  b.appendChild(span);
  b.addEventListener('click', onClick);
  return b;
}

export function chooseLocation(opts: ChooseLocationOptions): Promise<LocationChoice> {
  const dlg = dialogById('dlg-loc');
  const ban = opts.ban ?? new Set<string>();
  const el = (id: string): HTMLElement => document.getElementById(id)!;
  const valid = (loc: Location): boolean => isValidLocation(opts.folders(), loc, ban);
  let current: Location = valid(opts.initial) ? opts.initial : null;
  let chosen: LocationChoice;

  const go = (loc: Location): void => {
    if (!valid(loc)) return;
    current = loc;
    draw();
  };
  const pathNames = (loc: Location): string[] => [...opts.root, ...folderChain(opts.folders(), loc).map((f) => f.name)];

  function drawRecent(): void {
    const recent = readRecent(opts.recentKey).filter(valid);
    el('loc-recent').hidden = recent.length === 0;
    el('loc-chips').replaceChildren(
      ...recent.map((loc) => button('loc-chip', pathNames(loc).join('/'), FOLDER_ICON, () => go(loc))),
    );
  }

  function drawCrumbs(): void {
    const crumbs = el('loc-crumbs');
    crumbs.replaceChildren();
    const sep = (): void =>
      void crumbs.append(Object.assign(document.createElement('span'), { className: 'crumb-sep', textContent: '/' }));
    opts.root.slice(0, -1).forEach((name) => {
      crumbs.append(Object.assign(document.createElement('span'), { className: 'crumb-text', textContent: name }));
      sep();
    });
    const link = (name: string, loc: Location): HTMLAnchorElement => {
      const a = document.createElement('a');
      a.textContent = name;
      a.tabIndex = 0;
      a.addEventListener('click', () => go(loc));
      a.addEventListener('keydown', (e) => e.key === 'Enter' && go(loc));
      return a;
    };
    crumbs.append(link(opts.root[opts.root.length - 1] ?? '', null));
    for (const f of folderChain(opts.folders(), current)) {
      sep();
      crumbs.append(link(f.name, f.id));
    }
  }

  function drawList(): void {
    const rows = opts.folders().filter((f) => f.parentId === current && !ban.has(f.id));
    const list = el('loc-list');
    if (rows.length === 0) {
      list.replaceChildren(
        Object.assign(document.createElement('div'), { className: 'loc-empty', textContent: '这里没有文件夹' }),
      );
      return;
    }
    list.replaceChildren(
      ...rows.map((f) => {
        const row = button('loc-row', f.name, FOLDER_ICON, () => go(f.id));
        row.insertAdjacentHTML('beforeend', CHEVRON);
        return row;
      }),
    );
  }

  function draw(): void {
    drawRecent();
    drawCrumbs();
    drawList();
  }

  const onOk = (): void => {
    chosen = { location: current };
    rememberRecent(opts.recentKey, current);
    dlg.close();
  };
  const onCancel = (): void => dlg.close();
  const onMkdir = async (): Promise<void> => {
    const mkdir = opts.mkdir;
    if (!mkdir) return;
    const parent = current;
    await opts.prompt('新建文件夹', '', (name) => mkdir(name, parent));
    draw();
  };
  const onMkdirClick = (): void => void onMkdir();

  el('loc-title').textContent = opts.title;
  el('loc-ok').textContent = opts.okLabel;
  el('loc-mkdir').hidden = !opts.mkdir;
  el('loc-ok').addEventListener('click', onOk);
  el('loc-cancel').addEventListener('click', onCancel);
  el('loc-mkdir').addEventListener('click', onMkdirClick);
  draw();
  return new Promise((resolve) => {
    dlg.addEventListener(
      'close',
      () => {
        el('loc-ok').removeEventListener('click', onOk);
        el('loc-cancel').removeEventListener('click', onCancel);
        el('loc-mkdir').removeEventListener('click', onMkdirClick);
        resolve(chosen);
      },
      { once: true },
    );
    dlg.showModal();
    el('loc-ok').focus();
  });
}
