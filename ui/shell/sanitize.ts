// The policy page comes from the network: only its text and plain structure may reach the
// document. Everything that can run code, load something or act (links, forms, media, frames,
// event attributes) goes.

const DROP = new Set([
  'script',
  'style',
  'link',
  'meta',
  'base',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'applet',
  'form',
  'input',
  'button',
  'select',
  'textarea',
  'img',
  'picture',
  'source',
  'video',
  'audio',
  'track',
  'svg',
  'math',
  'canvas',
  'template',
  'noscript',
  'dialog',
  'portal',
]);
const UNWRAP = new Set(['a', 'area', 'font', 'span', 'label']);
const KEEP_ATTRIBUTES = new Set(['colspan', 'rowspan']);

function clean(el: Element): void {
  for (const child of [...el.children]) {
    const tag = child.localName;
    if (DROP.has(tag) || tag === 'h1') {
      child.remove();
      continue;
    }
    clean(child);
    if (UNWRAP.has(tag)) {
      child.replaceWith(...child.childNodes);
      continue;
    }
    for (const attr of [...child.attributes]) {
      if (!KEEP_ATTRIBUTES.has(attr.name)) child.removeAttribute(attr.name);
    }
  }
}

/** The readable body of a policy page, safe to insert; throws when the page has no `main`. */
export function policyContent(html: string, into: Document): Node[] {
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  const main = parsed.querySelector('main');
  if (!main) throw '页面里没有正文';
  clean(main);
  return [...main.childNodes].map((n) => into.importNode(n, true));
}
