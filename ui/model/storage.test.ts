import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setInvoke } from '../host/invoke';
import { setPlatformClass } from './platform';
import { createDraft, loadDraftEntries, readCloudLink, readTrash, writeDraftFile } from './storage';
import { mkDraft } from './testing/drafts';

interface Call {
  name: string;
  args?: object;
}

// A host that answers from a table and records what it was asked.
function fakeHost(answers: Record<string, unknown | (() => unknown)>): Call[] {
  const calls: Call[] = [];
  setInvoke(<T>(name: string, args?: object) => {
    calls.push({ name, args });
    const answer = answers[name];
    if (answer === undefined) return Promise.reject(`unknown command ${name}`);
    return Promise.resolve((typeof answer === 'function' ? answer() : answer) as T);
  });
  return calls;
}

beforeEach(() => setPlatformClass('linux'));
afterEach(() => setInvoke(null));

describe('createDraft and writeDraftFile', () => {
  it('writes the new draft under the drafts root, asking for the root once', async () => {
    const calls = fakeHost({ drafts_root: '/data/drafts/', write_text_atomic: null });
    const first = await createDraft('新草稿');
    const second = await createDraft('另一个');
    expect(first.dir).toBe(`/data/drafts/${first.draft.id}`);
    expect(first.mtime).toBe(first.draft.updatedAt);
    expect(calls.map((c) => c.name)).toEqual(['drafts_root', 'write_text_atomic', 'write_text_atomic']);
    expect(calls[1]!.args).toEqual({ path: `${first.dir}/draft.json`, content: JSON.stringify(first.draft) });
    expect(second.dir).not.toBe(first.dir);
  });

  it('passes the host error text on', async () => {
    fakeHost({ write_text_atomic: () => Promise.reject('磁盘已满') });
    await expect(writeDraftFile('/d', mkDraft())).rejects.toBe('磁盘已满');
  });
});

describe('loadDraftEntries', () => {
  const item = (dir: string, json: string, extra: object = {}) => ({
    dir,
    json,
    mtime_ms: 77,
    cloud: null,
    trash: null,
    ...extra,
  });

  it('normalises, rebases and sorts newest first, leaving out what does not parse', async () => {
    fakeHost({
      list_drafts: [
        item('/r/drafts/old', JSON.stringify({ name: 'old', updatedAt: 1 })),
        item('/r/drafts/broken', '{"name":'),
        item('/r/drafts/array', '[1,2]'),
        item(
          '/r/drafts/new',
          JSON.stringify({
            name: 'new',
            updatedAt: 5,
            materials: [{ id: 'm', path: '/was/drafts/new/media/a.mp3' }],
            custom: { keep: true },
          }),
        ),
        item('/r/drafts/mid', JSON.stringify({ updatedAt: 3 })),
      ],
    });
    const entries = await loadDraftEntries();
    expect(entries.map((e) => e.dir)).toEqual(['/r/drafts/new', '/r/drafts/mid', '/r/drafts/old']);
    const [newest, mid] = entries;
    expect(newest!.draft.materials[0]!.path).toBe('/r/drafts/new/media/a.mp3');
    expect(newest!.draft.custom).toEqual({ keep: true });
    expect(newest!.mtime).toBe(77);
    expect(mid!.draft.name).toBe('未命名');
    expect(mid!.draft.export.res).toBe(720);
  });

  it('reads the cloud link and the trash marker of each draft', async () => {
    fakeHost({
      list_drafts: [
        item('/r/drafts/a', '{"updatedAt":2}', {
          cloud: '{"spaceId":"s","workId":"w","version":3,"syncedAt":9,"folderId":null}',
          trash: '{"deletedAt":100,"folderId":"f"}',
        }),
        item('/r/drafts/b', '{"updatedAt":1}', { cloud: 'not json', trash: '' }),
      ],
    });
    const [a, b] = await loadDraftEntries();
    expect(a!.cloud).toEqual({ spaceId: 's', workId: 'w', version: 3, syncedAt: 9, folderId: null });
    expect(a!.trash).toEqual({ deletedAt: 100, folderId: 'f' });
    expect(b!.cloud).toBeNull();
    expect(b!.trash).toEqual({ deletedAt: 0, folderId: null });
  });

  it('rejects with the host text when listing fails', async () => {
    fakeHost({ list_drafts: () => Promise.reject('无法读取目录') });
    await expect(loadDraftEntries()).rejects.toBe('无法读取目录');
  });
});

describe('link and marker files', () => {
  it.each([
    [null, null],
    ['', null],
    ['{"workId":"w"}', null],
    ['{"spaceId":""}', null],
    ['{"spaceId":"s"}', { spaceId: 's', workId: '', version: 0, syncedAt: 0, folderId: null }],
  ])('cloud.json %j reads as %j', (text, want) => {
    expect(readCloudLink(text)).toEqual(want);
  });

  it.each([
    [null, null],
    ['{}', { deletedAt: 0, folderId: null }],
    ['{"deletedAt":5,"folderId":"x","note":1}', { deletedAt: 5, folderId: 'x', note: 1 }],
  ])('trash.json %j reads as %j', (text, want) => {
    expect(readTrash(text)).toEqual(want);
  });
});
