// The page's description of the command table (ui/host/commands.ts) and the host's own table
// must name the same commands, with the same arguments in the same order, of the same kinds.
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { COMMANDS } from '../ui/host/commands';
import { HOST_BIN } from './support/chromium';

/** One command as `--list-commands` prints it: name, where it runs, then its arguments. */
function hostTable(): string[] {
  const text = execFileSync(HOST_BIN, ['--list-commands'], { encoding: 'utf8' });
  return text
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => line.trim().split(/\s+/).join(' '));
}

function pageTable(): string[] {
  return Object.entries(COMMANDS).map(([name, row]) => {
    const args = Object.entries(row.args).map(([key, kind]) => `${key}:${kind}`);
    return [name, row.run, ...(row.raw ? ['raw-body'] : []), ...args].join(' ');
  });
}

describe('the command table', () => {
  it('is the same on both sides of the bridge, row for row', () => {
    const host = hostTable();
    expect(host.length).toBeGreaterThan(30);
    expect([...pageTable()].sort()).toEqual([...host].sort());
  });

  it('prints each row as name, run kind and name:kind arguments', () => {
    const host = hostTable();
    expect(host).toContain('decode_pcm async path:text start:number duration:number');
    expect(host).toContain('auth_save sync content:optional-text');
    expect(host).toContain('write_file async raw-body');
    expect(host).toContain('list_drafts sync');
  });
});
