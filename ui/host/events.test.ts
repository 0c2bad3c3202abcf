import { expect, it, vi } from 'vitest';

class FakeSource {
  static made: FakeSource[] = [];
  handlers = new Map<string, Array<(ev: { data: string }) => void>>();
  constructor(readonly url: string) {
    FakeSource.made.push(this);
  }
  addEventListener(name: string, fn: (ev: { data: string }) => void): void {
    this.handlers.set(name, [...(this.handlers.get(name) ?? []), fn]);
  }
  emit(name: string, data: string): void {
    for (const fn of this.handlers.get(name) ?? []) fn({ data });
  }
}

it('shares one stream among listeners, parses payloads and unsubscribes', async () => {
  vi.stubGlobal('EventSource', FakeSource);
  const { on } = await import('./events');
  const got: string[] = [];
  const offA = on('window-maximized', (p) => got.push(`a ${p.maximized}`));
  on('window-maximized', (p) => got.push(`b ${p.maximized}`));
  on('ffmpeg-progress', (p) => got.push(`progress ${p + 1}`));
  expect(FakeSource.made.map((s) => s.url)).toEqual(['/events']);
  const source = FakeSource.made[0]!;

  source.emit('window-maximized', '{"maximized":true}');
  source.emit('ffmpeg-progress', '2.5');
  offA();
  source.emit('window-maximized', '{"maximized":false}');
  source.emit('transfer-progress', '{}');
  expect(got).toEqual(['a true', 'b true', 'progress 3.5', 'b false']);
  vi.unstubAllGlobals();
});
