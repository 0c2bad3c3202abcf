// Copying a text: the clipboard API, else a hidden text area and the copy command.

function copyByCommand(text: string): boolean {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.cssText = 'position:fixed;left:-9999px;top:0;opacity:0';
  (document.querySelector('dialog[open]') ?? document.body).appendChild(area);
  area.select();
  let ok = false;
  try {
    ok = document.execCommand('copy');
  } catch {
    ok = false;
  }
  area.remove();
  return ok;
}

export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return copyByCommand(text);
  }
}

/** A copy button: reads "已复制" or "复制不了" for a moment, then its label again. */
export async function copyWithFeedback(b: HTMLButtonElement, text: string): Promise<void> {
  const label = b.dataset.label ?? b.textContent ?? '';
  b.dataset.label = label;
  b.textContent = (await copyText(text)) ? '已复制' : '复制不了';
  setTimeout(() => {
    if (b.isConnected) b.textContent = label;
  }, 1500);
}
