// The shortcut dialog (`dlg-help`), drawn from the command table so that it names the keys the
// editor actually listens to.
import { EDITOR_COMMANDS, HELP_ROWS, type HelpRow } from './command-table';
import { keyLabel } from './keys';

/** A group heading, or a keys cell and its text; both in macOS symbols. */
export type HelpLine = { group: string } | { keys: string; text: string };

function keysOf(row: Extract<HelpRow, { ids: unknown }>): string {
  if (row.keys !== undefined) return row.keys;
  return row.ids
    .map((id) => {
      const first = EDITOR_COMMANDS[id].keys[0];
      if (!first) throw new Error(`editor command "${id}" has no key for the shortcut dialog`);
      return keyLabel(first);
    })
    .join(' / ');
}

export function helpLines(rows: readonly HelpRow[] = HELP_ROWS): HelpLine[] {
  return rows.map((row) => ('group' in row ? { group: row.group } : { keys: keysOf(row), text: row.text }));
}

/** Fills the dialog's `table.keys`; `label` writes key symbols as the platform names them. */
export function renderHelp(table: HTMLTableElement, label: (text: string) => string): void {
  const doc = table.ownerDocument;
  const rows = helpLines().map((line) => {
    const tr = doc.createElement('tr');
    if ('group' in line) {
      tr.className = 'group';
      const th = doc.createElement('th');
      th.colSpan = 2;
      th.textContent = line.group;
      tr.append(th);
    } else {
      for (const text of [line.keys, line.text]) {
        const td = doc.createElement('td');
        td.textContent = label(text);
        tr.append(td);
      }
    }
    return tr;
  });
  table.replaceChildren(...rows);
}
