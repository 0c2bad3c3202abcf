// Page entry of the editor bench in Chromium: the history workload, callable by name.
import * as workload from './history-workload';

(window as unknown as { kv: typeof workload }).kv = workload;
