// The card at the top of the cloud view: the current space's name, kind, capacity and members.
import { initial } from '../login-model';
import { capacity, isDeleted, isOwner, isPrivate, spaceStat, spaceTag } from '../spaces-model';
import { $ } from './dom';
import { cloud } from './state';

export type SettingsMode = 'members' | 'invite' | 'all';

export function drawSpaceCard(): void {
  const s = cloud.current;
  $('space-card').hidden = s === null;
  $('space-off').hidden = s === null || s.enabled;
  if (!s) return;
  $('space-ring-ch').textContent = initial(s.name);
  $('space-name').textContent = s.name;
  $('space-tag').textContent = spaceTag(s);
  $('space-stat').textContent = spaceStat(s, s.works.filter((w) => !isDeleted(w)).length);
  const cap = capacity(s.used, s.quota);
  $('cap-used').textContent = `已用 ${cap.used}`;
  $('cap-total').textContent = `共 ${cap.quota}`;
  const bar = $('cap-bar');
  bar.style.width = `${cap.pct}%`;
  bar.classList.toggle('full', cap.full);
  $('sp-members').hidden = isPrivate(s);
  $('sp-members-n').textContent = `${s.members ?? 0}/${s.maxMembers ?? 0}`;
  $('sp-invite').hidden = !(s.enabled && !isPrivate(s) && isOwner(s));
}

export function wireSpaceCard(openSettings: (mode: SettingsMode) => void): void {
  $('sp-members').addEventListener('click', () => openSettings('members'));
  $('sp-invite').addEventListener('click', () => openSettings('invite'));
  $('sp-settings').addEventListener('click', () => openSettings('all'));
}
