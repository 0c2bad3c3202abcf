import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setInvoke } from '../host/invoke';
import type { ListedSummary } from '../host/commands';
import { setPlatformClass } from './platform';
import { loadDraftEntry, loadLibraryEntries, summarize } from './library-entries';
import { mkClip, mkDraft, mkMaterial } from './testing/drafts';

interface Call {
  name: string;
  args?: Record<string, unknown>;
}

// A host that answers from a table and records what it was asked.
function fakeHost(answers: Record<string, unknown>): Call[] {
  const calls: Call[] = [];
  setInvoke(<T>(name: string, args?: object) => {
    calls.push({ name, args: args as Record<string, unknown> });
    const answer = answers[name];
    if (answer === undefined) return Promise.reject(`unknown command ${name}`);
    return Promise.resolve((typeof answer === 'function' ? (answer as (a?: object) => unknown)(args) : answer) as T);
  });
  return calls;
}

const listed = (dir: string, parts: Partial<ListedSummary>): ListedSummary => ({
  dir,
  stamp: `stamp-of-${dir}`,
  mtime_ms: 5,
  summary: null,
  json: null,
  cloud: null,
  trash: null,
  ...parts,
});

beforeEach(() => setPlatformClass('linux'));
afterEach(() => setInvoke(null));

describe('summarize', () => {
  it('keeps what a row shows: name, time, used size, length, cover and the first picture', () => {
    const draft = mkDraft({
      name: '访谈',
      updatedAt: 9,
      materials: [
        mkMaterial('v', 1000),
        mkMaterial('p', 50, 'image', '/d/p.png'),
        mkMaterial('q', 7, 'image', '/d/q.png'),
      ],
    });
    draft.visual.push(mkClip('c1', 'v', 0, 4), mkClip('c2', 'p', 4, 8.5));
    expect(summarize(draft)).toEqual({
      name: '访谈',
      updatedAt: 9,
      size: 1050,
      duration: 12.5,
      cover: false,
      thumb: '/d/p.png',
    });
  });
});

describe('loadLibraryEntries', () => {
  it('uses kept summaries, summarises the rest and hands those back with their stamps', async () => {
    const kept = { shape: 1, name: '旧', updatedAt: 1, size: 0, duration: 0, cover: false, thumb: null };
    const calls = fakeHost({
      list_draft_summaries: [
        listed('/r/drafts/kept', { summary: JSON.stringify(kept), cloud: '{"spaceId":"s","workId":"w"}' }),
        listed('/r/drafts/new', { json: JSON.stringify({ name: '新', updatedAt: 2 }) }),
        listed('/r/drafts/fresh', { stamp: '', json: JSON.stringify({ name: '刚改', updatedAt: 3 }) }),
        listed('/r/drafts/broken', { json: '{"name":' }),
      ],
      save_draft_summaries: null,
    });
    const entries = await loadLibraryEntries();
    expect(entries.map((e) => e.summary.name)).toEqual(['刚改', '新', '旧']);
    expect(entries[2]!.cloud?.workId).toBe('w');
    const saved = calls.find((c) => c.name === 'save_draft_summaries')!.args!.summaries as Record<string, string>;
    // Only the draft read under a usable stamp is kept; a just-changed or broken one is not.
    expect(Object.keys(saved)).toEqual(['/r/drafts/new']);
    const [stamp, text] = [
      saved['/r/drafts/new']!.split(' ')[0],
      saved['/r/drafts/new']!.slice(saved['/r/drafts/new']!.indexOf(' ') + 1),
    ];
    expect(stamp).toBe('stamp-of-/r/drafts/new');
    expect(JSON.parse(text)).toMatchObject({ shape: 1, name: '新', updatedAt: 2 });
  });

  it('reads the draft when a kept summary is of another shape, and saves nothing then', async () => {
    const calls = fakeHost({
      list_draft_summaries: [listed('/r/drafts/a', { summary: '{"name":"x"}' })],
      read_text: JSON.stringify({ name: '读到的', updatedAt: 4 }),
      save_draft_summaries: null,
    });
    const entries = await loadLibraryEntries();
    expect(entries.map((e) => e.summary.name)).toEqual(['读到的']);
    expect(calls.map((c) => c.name)).toEqual(['list_draft_summaries', 'read_text']);
  });
});

describe('loadDraftEntry', () => {
  it('reads the whole draft now, rebased to its folder, with its current time', async () => {
    fakeHost({
      read_text: JSON.stringify({ name: '全', materials: [{ id: 'm', kind: 'video', path: '/old/drafts/a/m.mp4' }] }),
      file_info: { exists: true, size: 10, mtime_ms: 123 },
    });
    const summary = { name: '全', updatedAt: 0, size: 0, duration: 0, cover: false, thumb: null };
    const entry = await loadDraftEntry({ dir: '/r/drafts/a', summary, mtime: 5, cloud: null, trash: null });
    expect(entry.draft.materials[0]!.path).toBe('/r/drafts/a/m.mp4');
    expect(entry.mtime).toBe(123);
  });
});
