import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, writeFile, writeFiles } from './invoke';
import { appWindow, openDialog } from './window';

interface Sent {
  url: string;
  init: RequestInit;
}

function answer(res: Response | Error): Sent[] {
  const sent: Sent[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    sent.push({ url, init });
    if (res instanceof Error) throw res;
    return res;
  });
  return sent;
}

const json = (body: string) => new Response(body, { status: 200, headers: { 'content-type': 'application/json' } });

afterEach(() => vi.unstubAllGlobals());

describe('invoke', () => {
  it('posts the arguments as JSON and resolves with the JSON answer', async () => {
    const sent = answer(json('{"exists":true,"size":3}'));
    await expect(invoke('file_info', { path: '/tmp/甲 b' })).resolves.toEqual({ exists: true, size: 3 });
    expect(sent[0]!.url).toBe('/ipc/file_info');
    expect(sent[0]!.init.method).toBe('PUT');
    expect(JSON.parse(sent[0]!.init.body as string)).toEqual({ path: '/tmp/甲 b' });
  });

  it.each([
    ['null', null],
    ['"文本"', '文本'],
    ['0', 0],
    ['[]', []],
  ])('resolves the answer %s', async (body, value) => {
    answer(json(body));
    await expect(invoke('selftest_config')).resolves.toEqual(value);
  });

  it('resolves a binary answer as an ArrayBuffer', async () => {
    answer(
      new Response(new Uint8Array([0, 1, 255]), {
        headers: { 'content-type': 'application/octet-stream' },
      }),
    );
    const buf = await invoke('read_file', { path: '/a' });
    expect(buf).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(buf)]).toEqual([0, 1, 255]);
  });

  it('rejects with the error text itself, not an object', async () => {
    answer(
      new Response('不是草稿目录: /x', {
        status: 400,
        headers: { 'content-type': 'text/plain; charset=utf-8' },
      }),
    );
    await expect(invoke('remove_draft', { dir: '/x' })).rejects.toBe('不是草稿目录: /x');
  });

  it('rejects with a text when the host cannot be reached or refuses', async () => {
    answer(new TypeError('Failed to fetch'));
    await expect(invoke('list_drafts')).rejects.toBe('Failed to fetch');
    answer(new Response('', { status: 403 }));
    await expect(invoke('list_drafts')).rejects.toBe('HTTP 403');
  });
});

describe('writeFile', () => {
  it('sends the raw bytes with the percent-encoded target path', async () => {
    const sent = answer(json('null'));
    const bytes = new Uint8Array([1, 2, 3]);
    await writeFile('/tmp/字幕 1/a&b.png', bytes);
    expect(sent[0]!.url).toBe('/ipc/write_file');
    const headers = sent[0]!.init.headers as Record<string, string>;
    expect(headers['x-path']).toBe('%2Ftmp%2F%E5%AD%97%E5%B9%95%201%2Fa%26b.png');
    expect(headers['content-type']).toBe('application/octet-stream');
    expect(sent[0]!.init.body).toBe(bytes);
  });
});

describe('writeFiles', () => {
  const bytes = (s: string) => new TextEncoder().encode(s);
  it.each([
    ['Blobs', (s: string) => new Blob([s])],
    // Views into a larger buffer: only their own bytes go.
    ['arrays', (s: string) => bytes(`<${s}>`).subarray(1, s.length + 1)],
  ])('sends %s one after another, with paths whose commas cannot split the list', async (_, make) => {
    const sent = answer(json('null'));
    await writeFiles([
      { path: '/tmp/a,b.png', bytes: make('AAA') },
      { path: '/tmp/空.png', bytes: make('') },
      { path: '/tmp/c.png', bytes: make('BB') },
    ]);
    expect(sent[0]!.url).toBe('/ipc/write_files');
    const headers = sent[0]!.init.headers as Record<string, string>;
    expect(headers['x-paths']).toBe('%2Ftmp%2Fa%2Cb.png,%2Ftmp%2F%E7%A9%BA.png,%2Ftmp%2Fc.png');
    expect(headers['x-sizes']).toBe('3,0,2');
    expect(await new Response(sent[0]!.init.body).text()).toBe('AAABB');
  });
});

describe('window operations', () => {
  it('post to the window routes and read booleans strictly', async () => {
    const sent = answer(json('null'));
    await expect(appWindow.isMaximized()).resolves.toBe(false);
    answer(json('true'));
    await expect(appWindow.isMaximized()).resolves.toBe(true);
    expect(sent[0]!.url).toBe('/win/is_maximized');
    const more = answer(json('["/a","/b"]'));
    await expect(openDialog({ multiple: true })).resolves.toEqual(['/a', '/b']);
    expect(more[0]!.url).toBe('/win/open_dialog');
    expect(JSON.parse(more[0]!.init.body as string)).toEqual({ multiple: true });
  });
});
