import type { EngineHooks } from './hooks';
import type { TaskControl } from './queue-core';

export async function runDownload(_ctl: TaskControl, _hooks: EngineHooks): Promise<void> {
  throw new Error('下载尚未接通');
}
