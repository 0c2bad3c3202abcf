// The cloud page's message line.
import { $ } from './dom';

export function showCloudMsg(text: string, bad = false): void {
  const line = $('cloud-msg');
  line.textContent = text;
  line.classList.toggle('bad', bad);
  line.hidden = text === '';
}
