// What the transfer bodies need from the rest of the page: the editor's open draft, the local
// library, the questions they ask and the space-full dialog. Tests hand in their own.
import { currentPage } from '../../shell/pages';
import { confirmDelete, confirmDialog } from '../../shell/confirm';
import { cloudTime } from '../format';
import { draftsRoot, loadDraftEntries } from '../../model';
import type { Draft, DraftEntry } from '../../model';
import type { ConflictAsker, ConflictChoice, QuotaHandler, ReuploadAsker } from './types';
import { md5Of } from './md5-cache';
import type { FileStat } from './collect';

export interface EngineHooks {
  quota: QuotaHandler | null;
  askConflict: ConflictAsker;
  askReupload: ReuploadAsker;
  /** The live record when the editor page shows the draft of `dir`, else null. */
  editorDraft(dir: string): Draft | null;
  /** The editor holds changes not yet written. */
  editorDirty(): boolean;
  /** Writes the editor's pending changes; false when the write failed. */
  saveEditor(): Promise<boolean>;
  /** The local drafts, newest first. */
  listDrafts(): Promise<DraftEntry[]>;
  draftsRoot(): Promise<string>;
  /** `known`: the file's state just read, when the caller has it. */
  md5(path: string, known?: FileStat): Promise<string>;
}

function memberName(by: unknown): string {
  const name = typeof by === 'object' && by !== null ? (by as { name?: unknown }).name : undefined;
  return typeof name === 'string' && name !== '' ? name : '别人';
}

/** The conflict question's description (kept apart so it can be read without a dialog). */
export function conflictText(version: number, updatedBy: unknown, updatedAt: unknown): string {
  const at = typeof updatedAt === 'string' || typeof updatedAt === 'number' ? cloudTime(updatedAt) : '';
  return (
    `${memberName(updatedBy)} 在 ${at} 上传过新版本（云端已经是第 ${version} 版）。\n` +
    '覆盖：用你的版本盖掉它（云端只保留最新一版，它那一版就没有了）\n' +
    '另存为副本：在同一个文件夹里新建一个作品'
  );
}

const askConflict: ConflictAsker = async (info) => {
  const answer = await confirmDialog('云端有更新的版本', conflictText(info.version, info.updatedBy, info.updatedAt), [
    ['覆盖', 'overwrite'],
    ['另存为副本', 'copy'],
    ['取消', 'cancel'],
  ]);
  return answer === 'overwrite' || answer === 'copy' ? (answer as ConflictChoice) : 'cancel';
};

const askReupload: ReuploadAsker = (name) =>
  confirmDelete('云端的作品已经被删除了', `「${name}」已被删除（或在回收站里）。作为新作品重新上传吗？`, '重新上传');

/** The editor's open draft as the engine sees it (the editor's store fits). */
export interface EditorAccess {
  readonly dir: string;
  readonly draft: Draft;
  readonly dirty: boolean;
  save(): Promise<boolean>;
}

// Until the editor is wired no draft counts as open.
let editor: EditorAccess | null = null;

/** Wired once at start: the page learns which draft the editor holds without importing it. */
export function setEditorAccess(access: EditorAccess | null): void {
  editor = access;
}

export const hooks: EngineHooks = {
  quota: null,
  askConflict,
  askReupload,
  editorDraft: (dir) => (editor && currentPage() === 'editor' && editor.dir === dir ? editor.draft : null),
  editorDirty: () => editor?.dirty ?? false,
  saveEditor: () => editor?.save() ?? Promise.resolve(true),
  listDrafts: loadDraftEntries,
  draftsRoot,
  md5: md5Of,
};
