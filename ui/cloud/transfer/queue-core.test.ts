import { describe, expect, it } from 'vitest';
import { CANCELLED, TransferQueue, type TaskBody, type TaskControl, type TransferLayer } from './queue-core';
import type { TransferTask } from './types';

/** Host transfers that finish only when the test says so; cancelling one rejects it as the host does. */
function fakeLayer() {
  let n = 0;
  const open = new Map<string, { resolve: () => void; reject: (e: unknown) => void }>();
  const cancelled: string[] = [];
  let progress: (id: string, done: number) => void = () => {};
  const layer: TransferLayer = {
    newId: () => `id${++n}`,
    put: (id) =>
      new Promise((resolve, reject) => open.set(id, { resolve: () => resolve({ status: 200, body: '' }), reject })),
    get: (id) => new Promise((resolve, reject) => open.set(id, { resolve: () => resolve({ md5: '' }), reject })),
    cancel: async (id) => {
      cancelled.push(id);
      open.get(id)?.reject('已取消');
    },
    onProgress: (cb) => {
      progress = cb;
    },
  };
  return { layer, open, cancelled, progress: (id: string, done: number) => progress(id, done) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

function setup(body: TaskBody) {
  const fake = fakeLayer();
  const queue = new TransferQueue(fake.layer, { up: body, down: body });
  const ended: string[] = [];
  const end = (t: TransferTask) => ended.push(`${t.name}:${t.state}`);
  return { ...fake, queue, ended, end };
}

/** A body that puts one file, then sets a last step. */
const oneFile: TaskBody = async (ctl: TaskControl) => {
  ctl.step('正在上传');
  await ctl.put('http://x/', {}, '/f');
  ctl.step('正在提交…');
};

describe('transfer queue', () => {
  it('runs one task at a time in order and ends each before starting the next', async () => {
    const { queue, open, ended, end } = setup(oneFile);
    const a = queue.enqueue('up', { name: 'a' }, end);
    const b = queue.enqueue('down', { name: 'b' }, end);
    expect([a.state, b.state]).toEqual(['running', 'waiting']);
    await flush();
    expect(open.size).toBe(1);
    open.get(a.transferId)!.resolve();
    await flush();
    expect([a.state, a.step, a.transferId]).toEqual(['done', '已上传', '']);
    expect(b.state).toBe('running');
    open.get(b.transferId)!.resolve();
    await flush();
    expect(b.step).toBe('已下载');
    expect(ended).toEqual(['a:done', 'b:done']);
  });

  it('progress events move only the running transfer of their id', async () => {
    const { queue, progress, end } = setup(oneFile);
    const a = queue.enqueue('up', { name: 'a' }, end);
    await flush();
    progress(a.transferId, 500);
    progress('unknown', 900);
    expect(a.cur).toBe(500);
  });

  it('cancelling a waiting task never runs it; cancelling a running one stops its transfer', async () => {
    const { queue, cancelled, ended, end } = setup(oneFile);
    const a = queue.enqueue('up', { name: 'a' }, end);
    const b = queue.enqueue('up', { name: 'b' }, end);
    const c = queue.enqueue('up', { name: 'c' }, end);
    queue.cancel(b);
    expect([b.state, b.step]).toEqual(['cancelled', CANCELLED]);
    await flush();
    const running = a.transferId;
    queue.cancel(a);
    await flush();
    expect(cancelled).toEqual([running]);
    expect([a.state, a.step]).toEqual(['cancelled', CANCELLED]);
    expect(c.state).toBe('running');
    // The waiting task that was cancelled never reaches onEnd through a run.
    expect(ended).toEqual(['a:cancelled']);
  });

  it('a cancel between two steps stops at the next step', async () => {
    let gate!: () => void;
    const body: TaskBody = async (ctl) => {
      ctl.step('一');
      await new Promise<void>((r) => (gate = r));
      ctl.step('二');
      throw new Error('must not get here');
    };
    const { queue, cancelled, end } = setup(body);
    const a = queue.enqueue('up', { name: 'a' }, end);
    queue.cancel(a);
    gate();
    await flush();
    expect([a.state, a.step, a.error]).toEqual(['cancelled', CANCELLED, '']);
    expect(cancelled).toEqual([]);
  });

  it('a failure ends in "error" with its message and the queue goes on; clear keeps the live ones', async () => {
    const { queue, open, end, ended } = setup(async (ctl) => {
      if (ctl.task.name === 'bad') throw new Error('云端缺少文件：a.mp3');
      await oneFile(ctl);
    });
    const bad = queue.enqueue('down', { name: 'bad' }, end);
    await flush();
    const good = queue.enqueue('up', { name: 'good', workId: 'w1' }, end);
    queue.enqueue('up', { name: 'later', workId: 'w2' }, end);
    expect([bad.state, bad.error]).toEqual(['error', '云端缺少文件：a.mp3']);
    expect(queue.busy('w1') && queue.busy('w2') && !queue.busy('')).toBe(true);
    queue.clearFinished();
    expect(queue.tasks().map((t) => t.name)).toEqual(['good', 'later']);
    await flush();
    open.get(good.transferId)!.resolve();
    await flush();
    expect(queue.busy('w1')).toBe(false);
    expect(ended).toEqual(['bad:error', 'good:done']);
  });

  it('onEnd sees the final state and the listeners were told before it', async () => {
    const seen: string[] = [];
    const { queue, open } = setup(oneFile);
    const a = queue.enqueue('up', { name: 'a' }, () => seen.push(`end:${a.state}`));
    queue.subscribe(() => seen.push(a.state));
    await flush();
    open.get(a.transferId)!.resolve();
    await flush();
    expect(seen.slice(-2)).toEqual(['done', 'end:done']);
  });
});
