// The upload's exchanges with a scripted service: which commits, plans and registrations happen,
// what the link says afterwards, and the messages of the refusals.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setInvoke } from '../../host';
import { CloudError } from '../errors';
import type { EngineHooks } from './hooks';
import type { TaskControl } from './queue-core';
import type { TransferTask } from './types';

const api = vi.hoisted(() => ({
  createWork: vi.fn(),
  planUploads: vi.fn(),
  commitVersion: vi.fn(),
}));
vi.mock('../endpoints', () => api);

const { runUpload } = await import('./upload');

const MD5 = 'a'.repeat(32);
const NAME = `${MD5}.mp3`;

let files: Record<string, string>;
const written: Array<{ path: string; content: string }> = [];

beforeEach(() => {
  files = {
    '/d/draft.json': JSON.stringify({
      name: '稿',
      updatedAt: 500,
      materials: [{ id: 'm', kind: 'audio', name: '歌', path: '/m/a.mp3', size: 4, duration: 1 }],
    }),
    '/m/a.mp3': 'abcd',
  };
  written.length = 0;
  setInvoke(async (name, args) => {
    const a = args as { path: string; content: string };
    switch (name) {
      case 'read_text':
        if (!(a.path in files)) throw `${a.path}: No such file or directory`;
        return files[a.path];
      case 'file_info':
        return { exists: a.path in files, size: files[a.path]?.length ?? 0, mtime_ms: 1 };
      case 'file_infos':
        return (args as { paths: string[] }).paths.map((p) => ({
          exists: p in files,
          size: files[p]?.length ?? 0,
          mtime_ms: 1,
        }));
      case 'write_text_atomic':
        written.push(a);
        files[a.path] = a.content;
        return null;
      case 'remove_in_drafts':
        delete files[a.path];
        return null;
    }
    throw `unexpected ${name}`;
  });
  api.createWork.mockImplementation(async (_s: string, name: string, folderId: string | null) => ({
    id: `w-${name}`,
    name,
    folderId,
    version: 0,
  }));
  api.planUploads.mockResolvedValue([{ name: NAME, exists: false, url: 'http://store/put', headers: {} }]);
});
afterEach(() => {
  setInvoke(null);
  vi.clearAllMocks();
});

function control(puts: Array<{ status: number; body?: string }> = []) {
  const task = {
    dir: '/d',
    spaceId: 's1',
    folderId: 'f1',
    workId: '',
    name: '',
    base: 0,
    cur: 0,
    total: 0,
  } as TransferTask;
  const steps: string[] = [];
  const ctl: TaskControl = {
    task,
    step: (t) => steps.push(t),
    check: () => {},
    put: vi.fn(async () => {
      const r = puts.shift() ?? { status: 200 };
      return { status: r.status, body: r.body ?? '' };
    }),
    get: async () => ({ md5: '' }),
    changed: () => {},
  };
  return { ctl, task, steps };
}

function hooks(over: Partial<EngineHooks> = {}): EngineHooks {
  return {
    quota: vi.fn(),
    askConflict: vi.fn(async () => 'cancel' as const),
    askReupload: vi.fn(async () => false),
    editorDraft: () => null,
    editorDirty: () => false,
    saveEditor: async () => true,
    listDrafts: async () => [],
    draftsRoot: async () => '/',
    md5: async () => MD5,
    ...over,
  };
}

const link = () => JSON.parse(files['/d/cloud.json'] ?? 'null');
const commitOk = (version: number, id = 'w-稿') => ({ id, version, folderId: 'f1' });
const xml = (code: string) => `<?xml version="1.0"?><Error><Code>${code}</Code><Message>m</Message></Error>`;

describe('upload', () => {
  it('registers a new work, sends the missing file, commits, then writes draft.json before cloud.json', async () => {
    api.commitVersion.mockResolvedValue(commitOk(1));
    const { ctl, task, steps } = control();
    await runUpload(ctl, hooks());
    expect(api.createWork).toHaveBeenCalledWith('s1', '稿', 'f1');
    const [, , base, copy, media] = api.commitVersion.mock.calls[0]!;
    expect([base, media]).toEqual([0, [NAME]]);
    expect(copy.materials[0]).toMatchObject({ path: '', md5: MD5 });
    expect(written.map((w) => w.path)).toEqual(['/d/cloud.json', '/d/draft.json', '/d/cloud.json']);
    expect(JSON.parse(files['/d/draft.json']!).materials[0]).toMatchObject({ path: '/m/a.mp3', md5: MD5 });
    expect(link()).toEqual({ spaceId: 's1', workId: 'w-稿', version: 1, syncedAt: 500, folderId: 'f1' });
    expect([task.workId, task.base, task.total, task.name]).toEqual(['w-稿', 4, 4, '稿']);
    expect(steps).toContain('正在上传 歌（1/1）');
  });

  it('a linked draft goes to its own space and work; a file the store already holds is not sent', async () => {
    files['/d/cloud.json'] = JSON.stringify({ spaceId: 's9', workId: 'w9', version: 3, syncedAt: 1, folderId: null });
    api.planUploads.mockResolvedValue([{ name: NAME, exists: true }]);
    api.commitVersion.mockResolvedValue(commitOk(4, 'w9'));
    const { ctl, task } = control();
    await runUpload(ctl, hooks());
    expect(api.createWork).not.toHaveBeenCalled();
    expect(ctl.put).not.toHaveBeenCalled();
    expect(api.commitVersion.mock.calls[0]!.slice(0, 3)).toEqual(['s9', 'w9', 3]);
    expect([task.total, link().version, link().spaceId]).toEqual([0, 4, 's9']);
  });

  it('on a conflict "覆盖" commits on the newer version and "另存为副本" uploads a new work in the same folder', async () => {
    files['/d/cloud.json'] = JSON.stringify({ spaceId: 's1', workId: 'w1', version: 1, syncedAt: 1, folderId: 'f7' });
    const conflict = new CloudError(409, '有新版本', { version: 5, updatedBy: { name: '乙' } });
    api.commitVersion.mockRejectedValueOnce(conflict).mockResolvedValueOnce(commitOk(6, 'w1'));
    await runUpload(control().ctl, hooks({ askConflict: async () => 'overwrite' }));
    expect(api.commitVersion.mock.calls.map((c) => c[2])).toEqual([1, 5]);
    expect(api.planUploads).toHaveBeenCalledTimes(1);
    expect(link().version).toBe(6);

    vi.clearAllMocks();
    files['/d/cloud.json'] = JSON.stringify({ spaceId: 's1', workId: 'w1', version: 1, syncedAt: 1, folderId: 'f7' });
    api.commitVersion.mockRejectedValueOnce(conflict).mockResolvedValueOnce(commitOk(1, 'w-稿 副本'));
    await runUpload(control().ctl, hooks({ askConflict: async () => 'copy' }));
    expect(api.createWork).toHaveBeenCalledWith('s1', '稿 副本', 'f7');
    expect(api.commitVersion.mock.calls.map((c) => [c[1], c[2]])).toEqual([
      ['w1', 1],
      ['w-稿 副本', 0],
    ]);
    expect(api.planUploads.mock.calls.map((c) => c[1])).toEqual(['w1', 'w-稿 副本']);
    expect(link()).toMatchObject({ workId: 'w-稿 副本', version: 1 });
  });

  it('"取消" on the conflict ends as cancelled and leaves the link as it was', async () => {
    const before = JSON.stringify({ spaceId: 's1', workId: 'w1', version: 1, syncedAt: 1, folderId: null });
    files['/d/cloud.json'] = before;
    api.commitVersion.mockRejectedValue(new CloudError(409, 'x', { version: 2 }));
    await expect(runUpload(control().ctl, hooks())).rejects.toThrow('已取消');
    expect(files['/d/cloud.json']).toBe(before);
  });

  it('a gone work is re-registered without asking at version 0, and only after a yes otherwise', async () => {
    files['/d/cloud.json'] = JSON.stringify({ spaceId: 's1', workId: 'w1', version: 0, syncedAt: 0, folderId: 'f2' });
    api.commitVersion.mockRejectedValueOnce(new CloudError(404, '作品不存在')).mockResolvedValueOnce(commitOk(1));
    const h = hooks();
    await runUpload(control().ctl, h);
    expect(h.askReupload).not.toHaveBeenCalled();
    expect(api.createWork).toHaveBeenCalledWith('s1', '稿', 'f2');
    expect(link()).toMatchObject({ workId: 'w-稿', version: 1 });

    files['/d/cloud.json'] = JSON.stringify({ spaceId: 's1', workId: 'w-稿', version: 1, syncedAt: 0, folderId: null });
    api.commitVersion.mockRejectedValueOnce(new CloudError(404, '作品不存在'));
    const refuse = hooks();
    await expect(runUpload(control().ctl, refuse)).rejects.toThrow('已取消');
    expect(refuse.askReupload).toHaveBeenCalledWith('稿');
  });

  it('the plan reporting a gone work or a full space is handled as the commit would', async () => {
    files['/d/cloud.json'] = JSON.stringify({ spaceId: 's1', workId: 'w1', version: 2, syncedAt: 0, folderId: null });
    api.planUploads.mockRejectedValueOnce(new CloudError(404, '作品不存在'));
    api.commitVersion.mockResolvedValue(commitOk(1));
    const h = hooks({ askReupload: vi.fn(async () => true) });
    await runUpload(control().ctl, h);
    expect(h.askReupload).toHaveBeenCalledWith('稿');
    expect(api.planUploads.mock.calls.map((c) => c[1])).toEqual(['w1', 'w-稿']);

    const d = { quota: 1, used: 1, need: 4 };
    api.planUploads.mockRejectedValueOnce(new CloudError(413, '空间不够', d));
    await expect(runUpload(control().ctl, h)).rejects.toThrow('空间不够');
    expect(h.quota).toHaveBeenCalledWith('s1', '空间不够', d);
  });

  it('a truncated cloud.json counts as no link: a new work is registered and the link rewritten whole', async () => {
    files['/d/cloud.json'] = '{"spaceId":"s9","workId":"w';
    api.commitVersion.mockResolvedValue(commitOk(1));
    await runUpload(control().ctl, hooks());
    expect(api.createWork).toHaveBeenCalledWith('s1', '稿', 'f1');
    expect(link()).toMatchObject({ spaceId: 's1', workId: 'w-稿', version: 1 });
  });

  it('a vanished folder puts the new work at the root', async () => {
    api.createWork.mockRejectedValueOnce(new CloudError(404, '文件夹不存在'));
    api.commitVersion.mockResolvedValue(commitOk(1));
    await runUpload(control().ctl, hooks());
    expect(api.createWork.mock.calls.map((c) => c[2])).toEqual(['f1', null]);
  });

  it('"missing" and "open" are retried once with a fresh plan; a second time fails', async () => {
    api.commitVersion
      .mockRejectedValueOnce(new CloudError(500, '存储读不了', { open: 'x' }))
      .mockRejectedValueOnce(new CloudError(409, '缺文件', { missing: [NAME] }));
    await expect(runUpload(control().ctl, hooks())).rejects.toThrow('缺文件');
    expect(api.planUploads).toHaveBeenCalledTimes(2);
    expect(link().version).toBe(0);
  });

  it('a full space goes to the quota handler and ends with its message', async () => {
    const d = { quota: 10, used: 9, need: 4 };
    api.commitVersion.mockRejectedValue(new CloudError(413, '空间不够', d));
    const h = hooks();
    await expect(runUpload(control().ctl, h)).rejects.toThrow('空间不够');
    expect(h.quota).toHaveBeenCalledWith('s1', '空间不够', d);
  });

  it.each([
    ['one refused pass is planned again', [{ status: 403 }, { status: 200 }], null, 2],
    ['two refused passes', [{ status: 403 }, { status: 403 }], '上传链接一直被拒绝，请检查电脑的日期时间是否准确', 2],
    ['an object already there counts as sent', [{ status: 409, body: xml('FileAlreadyExists') }], null, 1],
    ['a digest mismatch', [{ status: 400, body: xml('BadDigest') }], '歌 在上传过程中被改动了，请重新上传', 1],
    ['a malformed digest', [{ status: 400, body: xml('InvalidDigest') }], '歌 在上传过程中被改动了，请重新上传', 1],
    ['any other refusal', [{ status: 500, body: xml('InternalError') }], '上传 歌 失败（OSS 500 InternalError）', 1],
    ['a refusal without XML', [{ status: 502, body: 'bad gateway' }], '上传 歌 失败（OSS 502 ）', 1],
  ])('store answers: %s', async (_what, puts, message, plans) => {
    api.commitVersion.mockResolvedValue(commitOk(1));
    const run = runUpload(control(puts).ctl, hooks());
    if (message) await expect(run).rejects.toThrow(message);
    else await run;
    expect(api.planUploads).toHaveBeenCalledTimes(plans);
    expect(api.commitVersion).toHaveBeenCalledTimes(message ? 0 : 1);
  });

  it('a folder without draft.json ends with a clear message and writes nothing', async () => {
    delete files['/d/draft.json'];
    await expect(runUpload(control().ctl, hooks())).rejects.toThrow(/^草稿读不出来：/);
    expect(written).toEqual([]);
  });
});
