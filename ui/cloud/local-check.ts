// The built-in check that stands in for the vendor's captcha: a small popup that yields a value
// only after a real (trusted) click by the user; a script's click does not count.

const ID = 'kv-local-check';

export function localCheckShowing(): boolean {
  return document.getElementById(ID) !== null;
}

function randomValue(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return `local-${[...bytes].map((b) => b.toString(16).padStart(2, '0')).join('')}`;
}

export function runLocalCheck(): Promise<string | null> {
  document.getElementById(ID)?.remove();
  const box = document.createElement('div');
  box.id = ID;
  box.className = 'local-check';
  box.setAttribute('role', 'dialog');
  box.innerHTML =
    '<div class="local-check-card"><h3>安全验证</h3><p>确认是你本人在操作：点下面的按钮继续。</p>' +
    '<div class="local-check-btns"><button type="button" class="btn" data-act="cancel">取消</button>' +
    '<button type="button" class="btn primary" data-act="ok">我不是机器人</button></div></div>';
  document.body.appendChild(box);
  return new Promise((resolve) => {
    const end = (value: string | null) => {
      box.remove();
      document.removeEventListener('keydown', onKey, true);
      resolve(value);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      end(null);
    };
    document.addEventListener('keydown', onKey, true);
    box.addEventListener('click', (e) => {
      const act = (e.target as Element).closest<HTMLElement>('[data-act]')?.dataset.act;
      if (act === 'cancel') end(null);
      if (act === 'ok' && e.isTrusted) end(randomValue());
    });
    box.querySelector<HTMLButtonElement>('[data-act="ok"]')!.focus();
  });
}
