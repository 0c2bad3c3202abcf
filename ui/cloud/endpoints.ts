// One typed function per endpoint of the cloud API. Each checks that a successful answer is the
// record it promises before anyone uses it.
import { apiRequest, seg } from './api';
import { isAuthState } from './session';
import {
  badAnswer,
  field,
  isBool,
  isNonEmpty,
  isNum,
  isObj,
  isStr,
  isStrOrNull,
  isUser,
  list,
  obj,
  type Obj,
} from './shape';
import type {
  AuthState,
  CommitResult,
  CurrentSpace,
  DeletionPreview,
  DownloadManifest,
  Folder,
  Invite,
  InviteDays,
  InvitePreview,
  Member,
  Plan,
  SpaceDetail,
  SpaceSummary,
  UploadAddress,
  UploadItem,
  User,
  Work,
} from './types';

const sp = (sid: string) => `/spaces/${seg(sid)}`;
const wk = (sid: string, wid: string) => `${sp(sid)}/works/${seg(wid)}`;

function user(v: unknown): User {
  if (!isUser(v)) throw badAnswer();
  return v as User;
}

function spaceSummary(v: unknown): SpaceSummary {
  const o = obj(v);
  field(o, 'id', isNonEmpty);
  field(o, 'name', isStr);
  field(o, 'kind', isStr);
  field(o, 'role', isStr);
  // An answer without `enabled` predates disabling; only an explicit false disables.
  return { ...o, enabled: o.enabled !== false } as SpaceSummary;
}

function folder(v: unknown): Folder {
  const o = obj(v);
  field(o, 'id', isNonEmpty);
  field(o, 'name', isStr);
  return { ...o, parentId: isStr(o.parentId) && o.parentId !== '' ? o.parentId : null } as Folder;
}

function work(v: unknown): Work {
  const o = obj(v);
  field(o, 'id', isNonEmpty);
  field(o, 'name', isStr);
  return {
    ...o,
    folderId: isStr(o.folderId) && o.folderId !== '' ? o.folderId : null,
    version: isNum(o.version) ? o.version : 0,
  } as Work;
}

function member(v: unknown): Member {
  const o = obj(v);
  field(o, 'id', isNonEmpty);
  field(o, 'name', isStrOrNull);
  return { ...o, tail: isStr(o.tail) ? o.tail : '', owner: o.owner === true } as Member;
}

function invite(v: unknown): Invite | null {
  if (v === null || v === undefined) return null;
  const o = obj(v);
  field(o, 'code', isNonEmpty);
  field(o, 'url', isStr);
  return {
    ...o,
    expiresAt: isStr(o.expiresAt) || isNum(o.expiresAt) ? o.expiresAt : null,
    uses: isNum(o.uses) ? o.uses : 0,
  } as Invite;
}

function inviteOf(body: unknown): Invite {
  const inv = invite(obj(body).invite);
  if (!inv) throw badAnswer();
  return inv;
}

/** The record of an answer that may come at the top level or under its singular key. */
function record(body: unknown, key: string): Obj {
  const o = obj(body);
  return isObj(o[key]) ? (o[key] as Obj) : o;
}

// ---- Account and sign-in (E1–E8)

export async function requestSmsCode(phone: string, captcha: string): Promise<{ interval: number }> {
  const body = await apiRequest('POST', '/sms', { phone, captcha });
  const interval = isObj(body) && isNum(body.interval) ? body.interval : 60;
  return { interval };
}

export async function smsLogin(phone: string, code: string): Promise<AuthState> {
  const body = await apiRequest('POST', '/sms-login', { phone, code });
  if (!isAuthState(body)) throw badAnswer();
  return body;
}

export async function refreshToken(): Promise<Obj> {
  return obj(await apiRequest('POST', '/token'));
}

export async function getMe(): Promise<User> {
  return user(obj(await apiRequest('GET', '/me')).user);
}

export async function setNickname(nickname: string): Promise<User> {
  return user(obj(await apiRequest('PUT', '/me', { nickname })).user);
}

export async function logout(): Promise<void> {
  await apiRequest('POST', '/logout', {});
}

export async function deletionPreview(): Promise<DeletionPreview> {
  const o = obj(await apiRequest('GET', '/delete-account'));
  const owned = list(o.owned ?? [], (x) => {
    const r = obj(x);
    field(r, 'name', isStr);
    return {
      kind: isStr(r.kind) ? r.kind : '',
      name: r.name as string,
      action: isStr(r.action) ? r.action : '',
      to: isObj(r.to) ? r.to : null,
    };
  });
  const joined = list(o.joined ?? [], (x) => {
    if (!isStr(x)) throw badAnswer();
    return x;
  });
  return { owned, joined };
}

export async function deleteAccount(): Promise<void> {
  await apiRequest('POST', '/delete-account', {});
}

// ---- Spaces (E9–E15)

export async function listSpaces(): Promise<{ spaces: SpaceSummary[]; plan: Plan | null }> {
  const o = obj(await apiRequest('GET', '/spaces'));
  return { spaces: list(o.spaces, spaceSummary), plan: isObj(o.plan) ? (o.plan as Plan) : null };
}

export async function createSpace(name: string): Promise<SpaceSummary> {
  const r = record(await apiRequest('POST', '/spaces', { name }), 'space');
  field(r, 'id', isNonEmpty);
  return r as SpaceSummary;
}

export async function getSpace(sid: string): Promise<CurrentSpace> {
  const o = obj(await apiRequest('GET', sp(sid)));
  const space = spaceSummary(o.space) as SpaceDetail;
  return { ...space, folders: list(o.folders ?? [], folder), works: list(o.works ?? [], work) };
}

export async function spaceInfo(sid: string): Promise<Partial<SpaceDetail>> {
  const r = record(await apiRequest('GET', `${sp(sid)}/info`), 'space');
  const { folders: _f, works: _w, ...rest } = r;
  return rest as Partial<SpaceDetail>;
}

export async function renameSpace(sid: string, name: string): Promise<void> {
  await apiRequest('PUT', sp(sid), { name });
}

export async function deleteSpace(sid: string): Promise<void> {
  await apiRequest('DELETE', sp(sid));
}

export async function restoreSpace(sid: string): Promise<void> {
  await apiRequest('POST', `${sp(sid)}/restore`, {});
}

// ---- Members (E16–E18)

export async function listMembers(sid: string): Promise<Member[]> {
  return list(obj(await apiRequest('GET', `${sp(sid)}/members`)).members, member);
}

export async function removeMember(sid: string, uid: string): Promise<void> {
  await apiRequest('DELETE', `${sp(sid)}/members/${seg(uid)}`);
}

export async function transferSpace(sid: string, userId: string): Promise<void> {
  await apiRequest('POST', `${sp(sid)}/transfer`, { userId });
}

// ---- Invitations (E19–E23)

export async function getInvite(sid: string): Promise<Invite | null> {
  return invite(obj(await apiRequest('GET', `${sp(sid)}/invite`)).invite);
}

export async function createInvite(sid: string, days: InviteDays): Promise<Invite> {
  return inviteOf(await apiRequest('POST', `${sp(sid)}/invite`, { days }));
}

export async function setInviteExpiry(sid: string, days: InviteDays): Promise<Invite> {
  return inviteOf(await apiRequest('PUT', `${sp(sid)}/invite`, { days }));
}

export async function previewInvite(code: string): Promise<InvitePreview> {
  const o = obj(await apiRequest('GET', `/invites/${seg(code)}`));
  const s = obj(o.space);
  field(s, 'id', isNonEmpty);
  field(s, 'name', isStr);
  return {
    space: {
      id: s.id as string,
      name: s.name as string,
      owner: isObj(s.owner) ? s.owner : null,
      members: isNum(s.members) ? s.members : 0,
      maxMembers: isNum(s.maxMembers) ? s.maxMembers : 0,
    },
    joined: o.joined === true,
    expiresAt: isStr(o.expiresAt) || isNum(o.expiresAt) ? o.expiresAt : null,
  };
}

export async function joinInvite(code: string): Promise<{ id: string; name: string }> {
  const r = record(await apiRequest('POST', `/invites/${seg(code)}/join`, {}), 'space');
  field(r, 'id', isNonEmpty);
  return { id: r.id as string, name: isStr(r.name) ? r.name : '' };
}

// ---- Folders (E24–E26)

export async function createFolder(sid: string, name: string, parentId: string | null): Promise<Folder> {
  return folder(record(await apiRequest('POST', `${sp(sid)}/folders`, { name, parentId }), 'folder'));
}

export async function renameFolder(sid: string, fid: string, name: string): Promise<void> {
  await apiRequest('PUT', `${sp(sid)}/folders/${seg(fid)}`, { name });
}

export async function moveFolder(sid: string, fid: string, parentId: string | null): Promise<void> {
  await apiRequest('PUT', `${sp(sid)}/folders/${seg(fid)}`, { parentId });
}

export async function deleteFolder(sid: string, fid: string): Promise<void> {
  await apiRequest('DELETE', `${sp(sid)}/folders/${seg(fid)}`);
}

// ---- Works (E27–E32)

export async function createWork(sid: string, name: string, folderId: string | null): Promise<Work> {
  return work(record(await apiRequest('POST', `${sp(sid)}/works`, { name, folderId }), 'work'));
}

export async function getWork(sid: string, wid: string): Promise<Work> {
  return work(record(await apiRequest('GET', wk(sid, wid)), 'work'));
}

export async function renameWork(sid: string, wid: string, name: string): Promise<void> {
  await apiRequest('PUT', wk(sid, wid), { name });
}

export async function moveWork(sid: string, wid: string, folderId: string | null): Promise<void> {
  await apiRequest('PUT', wk(sid, wid), { folderId });
}

export async function binWork(sid: string, wid: string): Promise<void> {
  await apiRequest('DELETE', wk(sid, wid));
}

export async function purgeWork(sid: string, wid: string): Promise<void> {
  await apiRequest('DELETE', `${wk(sid, wid)}?purge=1`);
}

export async function restoreWork(sid: string, wid: string): Promise<void> {
  await apiRequest('POST', `${wk(sid, wid)}/restore`, {});
}

// ---- Upload, commit, download (E33–E35)

export async function planUploads(sid: string, wid: string, files: UploadItem[]): Promise<UploadAddress[]> {
  return list(obj(await apiRequest('POST', `${wk(sid, wid)}/uploads`, { files })).files, (x) => {
    const f = obj(x);
    field(f, 'name', isNonEmpty);
    field(f, 'exists', isBool);
    if (f.exists === false) field(f, 'url', isNonEmpty);
    const headers: Record<string, string> = {};
    if (isObj(f.headers)) for (const [k, v] of Object.entries(f.headers)) if (isStr(v)) headers[k] = v;
    return { name: f.name as string, exists: f.exists as boolean, url: f.url as string | undefined, headers };
  });
}

export async function commitVersion(
  sid: string,
  wid: string,
  baseVersion: number,
  draft: unknown,
  media: string[],
): Promise<CommitResult> {
  const r = record(await apiRequest('POST', `${wk(sid, wid)}/versions`, { baseVersion, draft, media }), 'work');
  field(r, 'id', isNonEmpty);
  field(r, 'version', isNum);
  return { ...r, folderId: isStr(r.folderId) && r.folderId !== '' ? r.folderId : null } as CommitResult;
}

export async function downloadManifest(sid: string, wid: string): Promise<DownloadManifest> {
  const o = obj(await apiRequest('GET', `${wk(sid, wid)}/download`));
  return {
    work: work(o.work),
    version: field(o, 'version', isNum),
    draft: field(o, 'draft', isNonEmpty),
    media: list(o.media ?? [], (x) => {
      const m = obj(x);
      return { name: field(m, 'name', isNonEmpty), size: field(m, 'size', isNum), url: field(m, 'url', isNonEmpty) };
    }),
  };
}
