import type { EngineHooks } from './hooks';
import type { TaskControl } from './queue-core';

export async function runUpload(_ctl: TaskControl, _hooks: EngineHooks): Promise<void> {
  throw new Error('上传尚未接通');
}
