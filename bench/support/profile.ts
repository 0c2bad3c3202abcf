// A CPU profile of the page around a measured stretch, summed by function: set PROFILE=1 on a
// benchmark that uses it to see where the time goes (with KV_UI_MINIFY=0 KV_UI_OUT=dir npm run
// build and KVCUT_UI_DIR=dir, the names are the source's).
import type { Page } from 'playwright-core';

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  children?: number[];
}

interface Profile {
  nodes: ProfileNode[];
  samples: number[];
  timeDeltas: number[];
}

export interface PageProfiler {
  stop(): Promise<void>;
}

export async function profilePage(page: Page, top = 25): Promise<PageProfiler> {
  if (!process.env.PROFILE) return { stop: async () => {} };
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  return {
    async stop() {
      const { profile } = (await cdp.send('Profiler.stop')) as unknown as { profile: Profile };
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      const self = new Map<string, number>();
      profile.samples.forEach((id, i) => {
        const f = byId.get(id)!.callFrame;
        const name = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
        self.set(name, (self.get(name) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
      });
      const rows = [...self].sort((a, b) => b[1] - a[1]).slice(0, top);
      console.log('self time by function (ms):');
      for (const [name, ms] of rows) console.log(`  ${ms.toFixed(1).padStart(8)}  ${name}`);
    },
  };
}
