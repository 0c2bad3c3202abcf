import { describe, expect, it } from 'vitest';
import type { CloudLink } from '../model';
import {
  annotation,
  counts,
  downloadStart,
  spaceRefusal,
  uploadTarget,
  pickHint,
  quotaQuestion,
  sameNamedWork,
  stateKey,
  tabTasks,
  taskRow,
  uploadCandidates,
  workTag,
  type SpaceView,
  type TaskLike,
} from './flows-model';
import type { SpaceSummary, Work } from './types';

const link = (over: Partial<CloudLink> = {}): CloudLink => ({
  spaceId: 's1',
  workId: 'w1',
  version: 2,
  syncedAt: 100,
  folderId: null,
  ...over,
});

const work = (over: Partial<Work> = {}): Work => ({ id: 'w1', name: '访谈', folderId: 'f1', version: 2, ...over });

const summary = (id: string, name: string, over: Partial<SpaceSummary> = {}): SpaceSummary => ({
  id,
  name,
  kind: 'shared',
  role: 'member',
  enabled: true,
  deletedAt: null,
  ...over,
});

const current = (works: Work[]): SpaceView => ({
  id: 's1',
  name: '校对组',
  works,
  folderPath: (f, withSpace) => [...(withSpace ? ['校对组'] : []), ...(f === null ? [] : [f])].join(' › '),
});

describe('the transfer tag of a cloud work', () => {
  it.each<[string, Partial<Work>, boolean, CloudLink | null, boolean, string | null, string | undefined]>([
    ['busy wins over everything', {}, true, link({ version: 0 }), true, '传输中', undefined],
    ['no local draft', {}, false, null, false, null, undefined],
    ['local changes', { version: 5 }, false, link(), true, '本地有修改', '本地改过还没上传'],
    ['a newer cloud version', { version: 3 }, false, link(), false, '云端有新版本', '本地是第 2 版'],
    ['in step', {}, false, link(), false, '已下载', undefined],
  ])('%s', (_, over, busy, l, modified, text, title) => {
    const tag = workTag(work(over), { busy, link: l, modified });
    expect(tag?.text ?? null).toBe(text);
    expect(tag?.title).toBe(title);
  });
});

describe('the cloud annotation of a local draft', () => {
  const spaces = [summary('s1', '校对组'), summary('s2', '家里')];
  it.each<[string, CloudLink, { busy: boolean; modified: boolean }, Work[] | null, string | null, string]>([
    ['its work in a folder', link(), { busy: false, modified: false }, [work()], null, '校对组 › f1'],
    [
      'a newer version',
      link(),
      { busy: false, modified: false },
      [work({ version: 4 })],
      '云端有新版本',
      '校对组 › f1',
    ],
    [
      'changed locally beats newer',
      link(),
      { busy: false, modified: true },
      [work({ version: 4 })],
      '未上传',
      '校对组 › f1',
    ],
    ['busy beats changed', link(), { busy: true, modified: true }, [work()], '传输中', '校对组 › f1'],
    [
      'its work in the bin',
      link(),
      { busy: false, modified: false },
      [work({ deletedAt: 'x' })],
      null,
      '校对组 回收站',
    ],
    ['its work gone', link(), { busy: false, modified: false }, [], null, '校对组（已删除）'],
    ['another listed space', link({ spaceId: 's2' }), { busy: false, modified: false }, [work()], null, '家里'],
    ['a space the list lacks', link({ spaceId: 's9' }), { busy: false, modified: false }, [work()], null, '云空间'],
    ['nothing loaded', link(), { busy: false, modified: true }, null, '未上传', '校对组'],
  ])('%s', (_, l, local, works, tag, location) => {
    const a = annotation(l, local, works ? current(works) : null, spaces);
    expect(a.tag?.text ?? null).toBe(tag);
    expect(a.location).toBe(location);
  });
});

describe('where an upload goes', () => {
  it('offers live, enabled spaces with the current one first', () => {
    const spaces = [
      summary('a', '私'),
      summary('b', '停', { enabled: false }),
      summary('c', '删', { deletedAt: '2025-01-01T00:00:00Z' }),
      summary('d', '组'),
    ];
    expect(uploadCandidates(spaces, 'd').map((s) => s.id)).toEqual(['d', 'a']);
    expect(uploadCandidates(spaces, 'b').map((s) => s.id)).toEqual(['a', 'd']);
  });

  it.each<[string, CloudLink | null, boolean, Work[], string]>([
    ['linked here, in a folder', link(), true, [work()], '→ f1 里的「访谈」（有修改）'],
    ['linked here, at the root', link(), false, [work({ folderId: null })], '→ 根目录 里的「访谈」（没有修改）'],
    ['linked here, binned work', link(), false, [work({ deletedAt: 'x' })], '新作品'],
    ['linked to another listed space', link({ spaceId: 's2' }), false, [], '→ 传回「家里」（没有修改）'],
    ['linked to an unknown space', link({ spaceId: 's9' }), true, [], '新作品'],
    ['not linked', null, false, [work()], '新作品'],
  ])('hints a pick: %s', (_, l, modified, works, hint) => {
    const view = current(works);
    expect(pickHint(l, modified, view, [summary('s2', '家里')])).toBe(hint);
  });

  it('asks about a same-named work only when it is live, committed and in that folder', () => {
    const works = [
      work({ id: 'a', folderId: null, version: 0 }),
      work({ id: 'b', folderId: null, deletedAt: 'x' }),
      work({ id: 'c', folderId: 'f1' }),
      work({ id: 'd', folderId: null, name: '访谈 ' }),
    ];
    expect(sameNamedWork(works, null, '访谈')).toBeUndefined();
    expect(sameNamedWork(works, 'f1', '访谈')?.id).toBe('c');
  });
});

describe('the refusals before anything is queued', () => {
  const live = summary('s1', '校对组');
  const other = summary('s2', '家里', { kind: 'private', role: 'owner' });
  const off = summary('s3', '停用组', { enabled: false });
  const binned = summary('s4', '旧组', { deletedAt: '2025-01-01T00:00:00Z' });
  type Case = [string, CloudLink | null, boolean, SpaceSummary[], string | null, string];
  it.each<Case>([
    ['no spaces at all', null, false, [], null, 'refuse 连不上云空间，稍后再试。'],
    [
      'its work is being transferred',
      link(),
      true,
      [live],
      's1',
      'refuse 「访谈」正在传输，看云空间里的「传输」列表。',
    ],
    ['busy only counts for a linked draft', null, true, [live], 's1', 'space s1'],
    ['a linked draft goes back to its space', link(), false, [other, live], 's2', 'space s1'],
    ['even to a disabled one (refused once loaded)', link({ spaceId: 's3' }), false, [other, off], 's2', 'space s3'],
    ['a link to a binned space is ignored', link({ spaceId: 's4' }), false, [binned, other], 's4', 'space s2'],
    [
      'only disabled or binned spaces',
      null,
      false,
      [off, binned],
      null,
      'refuse 没有能上传的空间（被站长停用的空间只能查看和下载）。',
    ],
    ['several candidates, current first', null, false, [other, live, off], 's1', 'ask s1,s2'],
  ])('upload: %s', (_, l, busy, spaces, currentId, expected) => {
    const t = uploadTarget('访谈', l, busy, spaces, currentId);
    const got =
      t.kind === 'refuse'
        ? `refuse ${t.text}`
        : t.kind === 'space'
          ? `space ${t.id}`
          : `ask ${t.candidates.map((c) => c.id).join(',')}`;
    expect(got).toBe(expected);
  });

  it('refuses a disabled target space once it is loaded', () => {
    expect(spaceRefusal({ name: '停用组', enabled: false })).toBe('「停用组」被站长停用了，只能查看和下载。');
    expect(spaceRefusal({ name: '校对组', enabled: true })).toBeNull();
  });

  type Down = [string, boolean, { link: CloudLink | null; modified: boolean } | null, boolean, string];
  it.each<Down>([
    ['busy', true, null, false, 'busy'],
    ['no local draft', false, null, true, 'queue'],
    ['current and unchanged, to open', false, { link: link({ version: 2 }), modified: false }, true, 'open'],
    ['current and unchanged, not to open', false, { link: link({ version: 2 }), modified: false }, false, 'queue'],
    ['older and unchanged, to open', false, { link: link({ version: 1 }), modified: false }, true, 'queue'],
    ['changed locally, to open', false, { link: link({ version: 2 }), modified: true }, true, 'ask'],
    ['changed locally', false, { link: link({ version: 1 }), modified: true }, false, 'ask'],
  ])('download: %s', (_, busy, local, open, expected) => {
    const start = downloadStart({ name: '访谈', version: 2 }, busy, local, open);
    expect(start.kind).toBe(expected);
    if (start.kind === 'busy') expect(start.text).toBe('「访谈」正在传输，看「传输列表」');
  });
});

describe('the transfer list', () => {
  const task = (over: Partial<TaskLike>): TaskLike => ({
    kind: 'up',
    name: 'x',
    state: 'running',
    step: '正在上传 封面（1/2）',
    total: 0,
    base: 0,
    cur: 0,
    ...over,
  });

  it.each<[string, Partial<TaskLike>, string, number, boolean, boolean]>([
    [
      'running with a total',
      { total: 2_000_000, base: 500_000, cur: 500_000 },
      '正在上传 封面（1/2） · 1.0M / 2.0M',
      0.5,
      true,
      false,
    ],
    ['running, not planned yet', {}, '正在上传 封面（1/2）', 0, true, false],
    [
      'progress never passes the end',
      { total: 100, base: 100, cur: 50 },
      '正在上传 封面（1/2） · 150B / 100B',
      1,
      true,
      false,
    ],
    ['waiting', { state: 'waiting', step: '等待中' }, '等待中', 0, true, false],
    ['done without files', { state: 'done', step: '已上传' }, '已上传', 1, false, true],
    ['cancelled', { state: 'cancelled', step: '已取消', total: 10, base: 4 }, '已取消', 0.4, false, true],
    ['failed with a message', { state: 'error', error: '云端缺少文件：封面' }, '云端缺少文件：封面', 0, false, false],
    ['failed without one', { state: 'error', error: '' }, '出错了', 0, false, false],
  ])('a row %s', (_, over, info, progress, cancellable, faded) => {
    const r = taskRow(task(over));
    expect(r).toEqual({ info, bad: over.state === 'error', progress, cancellable, faded });
  });

  it('counts waiting and running tasks per kind and lists a tab newest first', () => {
    const tasks = [
      task({ name: 'a', state: 'done' }),
      task({ name: 'b', state: 'done' }),
      task({ name: 'c' }),
      task({ name: 'd', kind: 'down', state: 'waiting' }),
      task({ name: 'e', kind: 'down', state: 'error' }),
    ];
    expect(counts(tasks)).toEqual({ up: 1, down: 1, all: 2 });
    expect(tabTasks(tasks, 'up').map((t) => t.name)).toEqual(['c', 'b', 'a']);
    expect(stateKey(tasks)).toBe('done,done,running,waiting,error');
  });
});

describe('the space-full question', () => {
  const d = { quota: 5 * 2 ** 30, used: 5 * 2 ** 30 + 10, need: 300 * 2 ** 20 };
  it('tells need, room left and capacity, with the hint for the role', () => {
    expect(quotaQuestion(summary('s', '校对组', { role: 'owner' }), 'x', d)).toEqual({
      title: '「校对组」空间不够了',
      desc: '这次要上传 300 MB，空间还剩 0 KB（共 5 GB）。可以删掉不用的作品，回收站里的也占容量，可以彻底删除；或者联系站长加大空间。',
    });
    expect(quotaQuestion(summary('s', '校对组'), 'x', d).desc).toContain('；或者请所有者联系站长加大空间。');
  });

  it("shows the service's message for a space the list lacks", () => {
    expect(quotaQuestion(undefined, '空间已满', d)).toEqual({ title: '「空间」空间不够了', desc: '空间已满' });
  });
});
