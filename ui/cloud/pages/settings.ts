// The space settings dialog: name, capacity, invitation, members, transfer, leave and delete.
import { confirmDelete } from '../../shell';
import { errorText } from '../errors';
import * as api from '../endpoints';
import { cloudTime, memberLabel, timeMs } from '../format';
import { initial } from '../login-model';
import { currentUser } from '../session';
import {
  MSG_RENAME_LONG,
  NAME_MAX,
  capacity,
  expiryChip,
  isOwner,
  isPrivate,
  joinedText,
  ownerText,
  roomLeft,
  spacedCode,
} from '../spaces-model';
import type { CurrentSpace, Invite, InviteDays, Member } from '../types';
import { copyWithFeedback } from './clipboard';
import { $, btn, el, setErr } from './dom';
import type { SettingsMode } from './space-card';
import { cloud, selectSpace } from './state';

export interface SettingsActions {
  refresh(): Promise<void>;
  redrawCard(): void;
}

const CHIPS: ReadonlyArray<readonly [string, InviteDays]> = [
  ['1 天', 1],
  ['7 天', 7],
  ['30 天', 30],
  ['长期', null],
];

const st = {
  mode: 'all' as SettingsMode,
  members: [] as Member[],
  invite: null as Invite | null,
  chip: 7 as InviteDays,
};
let actions: SettingsActions;

const dialog = () => $('dlg-space') as HTMLDialogElement;
const space = (): CurrentSpace | null => cloud.current;
const owned = (s: CurrentSpace) => isOwner(s) && !isPrivate(s);
const editable = (s: CurrentSpace) => isOwner(s) && s.enabled;

/** Runs an action with the error line cleared; a failure lands there. */
async function run(fn: () => Promise<void>): Promise<void> {
  setErr('set-err', '');
  try {
    await fn();
  } catch (err) {
    setErr('set-err', errorText(err));
  }
}

function section(title: string, ...body: Node[]): HTMLElement {
  const sec = el('div', 'set-sec');
  if (title) sec.appendChild(el('h3', '', title));
  sec.append(...body);
  return sec;
}

function nameSection(s: CurrentSpace): HTMLElement {
  const field = el('input', 'field');
  field.id = 'set-name';
  field.maxLength = NAME_MAX;
  field.value = s.name;
  field.disabled = !editable(s);
  const line = el('div', 'set-line');
  line.appendChild(field);
  if (editable(s)) line.appendChild(btn('保存', 'btn', () => void run(() => rename(field.value))));
  return section('空间名称', line);
}

function capacitySection(s: CurrentSpace): HTMLElement {
  const cap = capacity(s.used, s.quota);
  const track = el('div', 'cap-track');
  const bar = el('div', `cap-bar${cap.full ? ' full' : ''}`);
  bar.style.width = `${cap.pct}%`;
  track.appendChild(bar);
  const more = isPrivate(s) ? '' : ` · 最多 ${s.maxMembers ?? 0} 人`;
  const text = el('div', 'cap-text');
  text.append(el('span', '', `已用 ${cap.used}`), el('span', '', `共 ${cap.quota}${more}`));
  return section('容量', el('p', 'muted set-status', `按所有者的档位（${s.plan ?? '普通'}）`), track, text);
}

function row(label: string, ...value: Node[]): HTMLElement {
  const r = el('div', 'set-row');
  r.append(el('span', 'k', label), ...value);
  return r;
}

function inviteRows(s: CurrentSpace, inv: Invite): Node[] {
  const code = el('span', 'v code', spacedCode(inv.code));
  code.id = 'set-code';
  const copyCode = btn('复制', 'btn primary', () => void copyWithFeedback(copyCode, inv.code));
  copyCode.id = 'set-copy-code';
  const url = el('span', 'v', inv.url);
  url.id = 'set-url';
  url.title = inv.url;
  const copyUrl = btn('复制', 'btn', () => void copyWithFeedback(copyUrl, inv.url));
  copyUrl.id = 'set-copy-url';
  const chips = el('div', 'chips');
  for (const [label, days] of CHIPS) {
    const c = btn(label, `chip${st.chip === days ? ' on' : ''}`, () => void run(() => setExpiry(days)));
    c.dataset.days = String(days);
    c.disabled = !s.enabled;
    chips.appendChild(c);
  }
  const status = el('p', 'set-status muted');
  status.id = 'set-invite-status';
  const expired = inv.expiresAt !== null && timeMs(inv.expiresAt) < Date.now();
  if (expired) status.appendChild(el('span', 'bad', '已经过期了'));
  else status.append(inv.expiresAt === null ? '长期有效' : `${cloudTime(inv.expiresAt)} 到期`);
  status.append(` · 已有 ${inv.uses} 人用这个码加入`);
  const out: Node[] = [row('邀请码', code, copyCode), row('链接', url, copyUrl), row('有效期', chips), status];
  if (s.enabled) {
    const reset = btn('作废，换一个新码', 'link-btn', () => void run(resetInvite));
    reset.id = 'set-reset';
    out.push(reset);
  }
  return out;
}

function inviteSection(s: CurrentSpace): HTMLElement {
  const head = el('p', 'muted set-status', roomLeft(s.members, s.maxMembers));
  let body: Node[];
  if (st.invite) body = inviteRows(s, st.invite);
  else {
    body = [el('p', 'muted', '还没有邀请码。')];
    if (s.enabled) {
      const make = btn('生成邀请码', 'btn primary', () => void run(() => makeInvite(st.chip)));
      make.id = 'set-make-invite';
      body.push(make);
    }
  }
  const note = el(
    'p',
    'note muted',
    '把码或链接发给对方。对方用手机号登录 cut 后，在左边「云空间」下面点「加入空间」，输码或粘贴链接就能加入。有效期内多人可用，满员就加不进来。',
  );
  return section('邀请成员', head, ...body, note);
}

function leftColumn(s: CurrentSpace): Node[] {
  if (st.mode === 'invite') return owned(s) ? [inviteSection(s)] : [];
  const out: Node[] = [nameSection(s), capacitySection(s)];
  if (isPrivate(s)) {
    out.push(
      el(
        'p',
        'note muted',
        '私人空间只有你自己，不能邀请别人、不能删除。要和别人一起用，可以在左边「云空间」下面新建一个公共空间。',
      ),
    );
  } else if (isOwner(s)) out.push(inviteSection(s));
  else out.push(el('p', 'note muted', `所有者是 ${ownerText(s)}。要邀请别人，请找所有者要邀请码。`));
  return out;
}

function memberRow(s: CurrentSpace, m: Member): HTMLElement {
  const me = currentUser()?.id === m.id;
  const r = el('div', 'member-row');
  r.dataset.member = m.id;
  r.appendChild(el('span', 'av', initial(m.name)));
  const who = el('div', 'who');
  const name = el('div');
  name.appendChild(el('b', '', m.name ?? '已注销的用户'));
  if (me) name.append('（我）');
  if (m.owner) name.appendChild(el('span', 'owner-badge', '所有者'));
  who.append(name, el('div', 'sub', `尾号 ${m.tail || '----'} · ${m.owner ? '建立者' : joinedText(m.joinedAt)}`));
  r.appendChild(who);
  if (editable(s) && !m.owner && !me) {
    r.appendChild(btn('转让给他', 'btn', () => void run(() => transfer(m))));
    r.appendChild(btn('移除', 'btn danger', () => void run(() => remove(m))));
  }
  return r;
}

function rightColumn(s: CurrentSpace): Node[] {
  const head = section(
    `成员 ${s.members ?? st.members.length}/${s.maxMembers ?? 0}`,
    el('p', 'muted set-status', '昵称是各人自己起的，后面是手机号后四位'),
  );
  const out: Node[] = [head, ...st.members.map((m) => memberRow(s, m))];
  if (isOwner(s)) out.push(el('p', 'note muted', '转让后你变成普通成员，容量和人数按新所有者的档位算。'));
  return out;
}

function footer(s: CurrentSpace): Node[] {
  const out: Node[] = [];
  if (st.mode === 'all' && !isPrivate(s)) {
    if (isOwner(s)) {
      const del = btn('删除空间', 'btn danger', () => void run(deleteSpace));
      del.id = 'set-delete';
      out.push(del, el('span', 'foot-note', '删除后放回收站 30 天，期间你和站长都能恢复'));
    } else {
      const leave = btn('退出空间', 'btn danger', () => void run(leaveSpace));
      leave.id = 'set-leave';
      out.push(leave, el('span', 'foot-note', ''));
    }
  }
  const done = btn('完成', 'btn primary', () => dialog().close());
  done.id = 'set-done';
  out.push(done);
  return out;
}

function draw(): void {
  const s = space();
  if (!s) return;
  const titles: Record<SettingsMode, string> = { members: '成员', invite: '邀请成员', all: '空间设置' };
  $('set-title').textContent = titles[st.mode];
  $('set-kind').textContent = isPrivate(s) ? '私人空间' : '公共空间';
  const showRight = !isPrivate(s) && st.mode !== 'invite';
  const showLeft = st.mode !== 'members';
  dialog().classList.toggle('both', st.mode === 'all' && !isPrivate(s));
  $('set-left').hidden = !showLeft;
  $('set-right').hidden = !showRight;
  $('set-left').replaceChildren(...(showLeft ? leftColumn(s) : []));
  $('set-right').replaceChildren(...(showRight ? rightColumn(s) : []));
  $('set-foot').replaceChildren(...footer(s));
}

export async function openSpaceSettings(mode: SettingsMode): Promise<void> {
  const s = space();
  if (!s) return;
  Object.assign(st, { mode, members: [], invite: null, chip: 7 });
  setErr('set-err', '');
  draw();
  if (!dialog().open) dialog().showModal();
  if (isPrivate(s)) return;
  await run(async () => {
    const [members, invite] = await Promise.all([
      api.listMembers(s.id),
      isOwner(s) ? api.getInvite(s.id) : Promise.resolve(null),
    ]);
    st.members = members;
    st.invite = invite;
  });
  st.chip = expiryChip(st.invite, Date.now());
  draw();
}

async function rename(text: string): Promise<void> {
  const s = space()!;
  const name = text.trim();
  if (name === '' || name === s.name) return;
  if ([...name].length > NAME_MAX) throw new Error(MSG_RENAME_LONG);
  await api.renameSpace(s.id, name);
  await actions.refresh();
  draw();
}

async function setExpiry(days: InviteDays): Promise<void> {
  const s = space()!;
  st.invite = st.invite ? await api.setInviteExpiry(s.id, days) : await api.createInvite(s.id, days);
  st.chip = days;
  draw();
}

async function makeInvite(days: InviteDays): Promise<void> {
  st.invite = await api.createInvite(space()!.id, days);
  draw();
}

async function resetInvite(): Promise<void> {
  const ok = await confirmDelete(
    '作废现在的邀请码？',
    '旧的码和链接马上不能用了，会换一个新码。已经加入的人不受影响。',
    '作废，换新码',
  );
  if (ok) await makeInvite(st.chip);
}

async function transfer(m: Member): Promise<void> {
  const s = space()!;
  const ok = await confirmDelete(
    `把「${s.name}」转让给 ${memberLabel(m)}？`,
    `转让后你变成普通成员，容量和人数按 ${m.name ?? '对方'} 的档位算。`,
    '转让',
  );
  if (!ok) return;
  await api.transferSpace(s.id, m.id);
  dialog().close();
  await actions.refresh();
}

async function remove(m: Member): Promise<void> {
  const s = space()!;
  const ok = await confirmDelete(
    `把 ${memberLabel(m)} 移出「${s.name}」？`,
    '他上传过的作品留在空间里。以后要再加入，需要新的邀请码。',
    '移除',
  );
  if (!ok) return;
  await api.removeMember(s.id, m.id);
  st.members = await api.listMembers(s.id);
  const info = await api.spaceInfo(s.id);
  if (cloud.current?.id === s.id) Object.assign(cloud.current, info);
  actions.redrawCard();
  draw();
}

async function deleteSpace(): Promise<void> {
  const s = space()!;
  const ok = await confirmDelete(
    `删除「${s.name}」？`,
    '删除后放回收站 30 天，期间你和站长都能恢复。邀请码会作废，成员都看不到这个空间了。本地草稿不受影响。',
    '删除空间',
  );
  if (!ok) return;
  await api.deleteSpace(s.id);
  dialog().close();
  selectSpace(null);
  await actions.refresh();
}

async function leaveSpace(): Promise<void> {
  const s = space()!;
  const ok = await confirmDelete(
    `退出「${s.name}」？`,
    '你上传过的作品留在空间里，本地草稿不受影响。以后要再加入，需要所有者给你新的邀请码。',
    '退出空间',
  );
  const me = currentUser();
  if (!ok || !me) return;
  await api.removeMember(s.id, me.id);
  dialog().close();
  selectSpace(null);
  await actions.refresh();
}

export function wireSettings(a: SettingsActions): void {
  actions = a;
}
