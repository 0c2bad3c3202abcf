// Joining a space by its code or a pasted link, with a preview of the space before joining.
import { errorText } from '../errors';
import * as api from '../endpoints';
import { cloudTime, memberLabel } from '../format';
import { extractJoinCode } from '../spaces-model';
import type { InvitePreview } from '../types';
import { $, ICON, button, el, input, isPlainEnter, setErr } from './dom';
import { showCloudMsg } from './messages';
import { selectSpace } from './state';

const LOOKUP_DELAY_MS = 300;

let code = '';
let preview: InvitePreview | null = null;
let pending: ReturnType<typeof setTimeout> | undefined;
let showCloudView: () => Promise<void> = async () => {};

const dialog = () => $('dlg-join') as HTMLDialogElement;

function setGo(label: string, enabled: boolean): void {
  const go = button('join-go');
  go.textContent = label;
  go.disabled = !enabled;
}

function reset(): void {
  preview = null;
  clearTimeout(pending);
  setErr('join-err', '');
  $('join-card').hidden = true;
  setGo('加入', false);
}

export function openJoin(): void {
  code = '';
  reset();
  input('join-code').value = '';
  if (!dialog().open) dialog().showModal();
  input('join-code').focus();
}

function drawPreview(p: InvitePreview): void {
  const s = p.space;
  const full = s.members >= s.maxMembers;
  const card = $('join-card');
  card.innerHTML = ICON.people;
  const text = el('div');
  const owner = s.owner ? memberLabel(s.owner) : '（已注销）';
  const expiry = p.expiresAt !== null ? ` · ${cloudTime(p.expiresAt)} 到期` : '';
  text.append(
    el('b', '', s.name),
    el('div', 'muted', `所有者 ${owner} · 现有 ${s.members}/${s.maxMembers} 人${expiry}`),
  );
  card.appendChild(text);
  card.hidden = false;
  if (p.joined) {
    setErr('join-err', '你已经在这个空间里了');
    setGo(`打开「${s.name}」`, true);
    return;
  }
  setErr('join-err', full ? '这个空间人满了' : '');
  setGo(`加入「${s.name}」`, !full);
}

async function lookUp(asked: string): Promise<void> {
  try {
    const p = await api.previewInvite(asked);
    if (asked !== code) return;
    preview = p;
    drawPreview(p);
  } catch (err) {
    if (asked === code) setErr('join-err', errorText(err));
  }
}

function onInput(): void {
  const next = extractJoinCode(input('join-code').value);
  if (next === code) return;
  code = next;
  reset();
  if (code !== '') pending = setTimeout(() => void lookUp(code), LOOKUP_DELAY_MS);
}

async function join(): Promise<void> {
  const go = button('join-go');
  if (go.disabled || !preview) return;
  go.disabled = true;
  const p = preview;
  try {
    const joined = p.joined ? null : await api.joinInvite(code);
    dialog().close();
    selectSpace(joined?.id ?? p.space.id);
    await showCloudView();
    if (joined) showCloudMsg(`已加入「${joined.name || p.space.name}」`);
  } catch (err) {
    setErr('join-err', errorText(err));
    go.disabled = false;
  }
}

export function wireJoin(show: () => Promise<void>): void {
  showCloudView = show;
  input('join-code').addEventListener('input', onInput);
  input('join-code').addEventListener('keydown', (e) => {
    if (!isPlainEnter(e)) return;
    e.preventDefault();
    void join();
  });
  button('join-go').addEventListener('click', () => void join());
}
