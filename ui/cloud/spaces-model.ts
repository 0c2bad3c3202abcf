// Rules of the spaces pages without the pages: the public-space allowance, the join code, the
// invitation expiry chips, the texts of the space card and the account-deletion summary.
import { cloudSize, memberLabel, timeMs } from './format';
import type { DeletionPreview, Folder, Invite, InviteDays, Plan, SpaceDetail, SpaceSummary } from './types';

export const NAME_MAX = 20;
export const MSG_NEW_NAME = '空间名称要 1～20 个字';
export const MSG_RENAME_LONG = '空间名称最多 20 个字';

export const isDeleted = (s: { deletedAt?: unknown }): boolean =>
  s.deletedAt !== null && s.deletedAt !== undefined && s.deletedAt !== '';
export const isPrivate = (s: { kind: string }): boolean => s.kind === 'private';
export const isOwner = (s: { role: string }): boolean => s.role === 'owner';

/** How many public spaces the user owns (not deleted) and may own. */
export function allowance(
  spaces: readonly SpaceSummary[],
  plan: Plan | null | undefined,
): { count: number; max: number } {
  const max = typeof plan?.maxSharedSpaces === 'number' ? plan.maxSharedSpaces : 1;
  const count = spaces.filter((s) => s.kind === 'shared' && s.role === 'owner' && !isDeleted(s)).length;
  return { count, max };
}

/** The eight-digit code inside what was typed or pasted (a whole link works), or ''. */
export function extractJoinCode(text: string): string {
  const compact = text.normalize('NFKC').replace(/[\s-]+/g, '');
  return /\d{8}/.exec(compact)?.[0] ?? '';
}

/** "1234 5678": the first four digits, a space, the rest. */
export function spacedCode(code: string): string {
  return `${code.slice(0, 4)} ${code.slice(4)}`;
}

const DAY_MS = 86_400_000;

/** The chip preselected for an invitation: 7 with none, "长期" (null) without expiry, else by days left. */
export function expiryChip(invite: Invite | null, now: number): InviteDays {
  if (!invite) return 7;
  if (invite.expiresAt === null || invite.expiresAt === undefined) return null;
  const left = (timeMs(invite.expiresAt) - now) / DAY_MS;
  if (left <= 1) return 1;
  if (left <= 7) return 7;
  return 30;
}

export function spaceTag(s: SpaceSummary): string {
  if (isPrivate(s)) return '私人 · 只有自己';
  return isOwner(s) ? '公共 · 我是所有者' : '公共 · 成员';
}

export function ownerText(s: SpaceDetail): string {
  return s.owner ? memberLabel(s.owner) : '（已注销）';
}

export function spaceStat(s: SpaceDetail, liveWorks: number): string {
  if (isPrivate(s) || isOwner(s)) return `${liveWorks} 个作品`;
  return `所有者 ${ownerText(s)} · ${liveWorks} 个作品`;
}

/** The capacity bar: fill in percent (0–100) and whether it shows as full. */
export function capacity(
  used: number | undefined,
  quota: number | undefined,
): { pct: number; full: boolean; used: string; quota: string } {
  const u = used ?? 0;
  const q = quota ?? 0;
  const ratio = q > 0 ? Math.min(1, Math.max(0, u / q)) : 0;
  return { pct: ratio * 100, full: ratio >= 0.95, used: cloudSize(u), quota: cloudSize(q) };
}

export function roomLeft(members: number | undefined, maxMembers: number | undefined): string {
  const n = Math.max(0, (maxMembers ?? 0) - (members ?? 0));
  return n === 0 ? '人满了' : `还能加 ${n} 人`;
}

/** "{MM}-{DD} 加入" from the join time, local time. */
export function joinedText(t: string | number | undefined): string {
  const ms = timeMs(t);
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms);
  return `${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')} 加入`;
}

/** The confirmation text of an account deletion. */
export function deletionLines(p: DeletionPreview): string[] {
  const lines = p.owned.map((s) => {
    const kind = s.kind === 'private' ? '私人空间' : '公共空间';
    return s.action === 'transfer'
      ? `· ${kind}「${s.name}」里还有别人，会转给最早加入的 ${memberLabel(s.to)}`
      : `· ${kind}「${s.name}」放进回收站 30 天后删除`;
  });
  if (p.joined.length > 0) lines.push(`· 你会退出加入的 ${p.joined.length} 个空间（${p.joined.join('、')}）`);
  if (lines.length > 0) lines.push('');
  lines.push('这个手机号的账号会整个注销，不只是这个 App。');
  lines.push('用同一个手机号重新登录会是一个新账号，不会自动拿回空间，需要找站长。');
  return lines;
}

/** Folder names from the top down to `id`, safe against a cycle in the data. */
export function folderNames(folders: readonly Folder[], id: string | null): string[] {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const names: string[] = [];
  const seen = new Set<string>();
  for (let cur = id; cur !== null && !seen.has(cur);) {
    seen.add(cur);
    const f = byId.get(cur);
    if (!f) break;
    names.unshift(f.name);
    cur = f.parentId;
  }
  return names;
}

export function folderPathText(
  space: { name: string; folders: readonly Folder[] } | null,
  id: string | null,
  withSpace = true,
): string {
  const names = folderNames(space?.folders ?? [], id);
  return (withSpace ? [space?.name ?? '云空间', ...names] : names).join(' › ');
}
