import { defineConfig } from 'vitest/config';

// Browser and window tests: Chromium driven by playwright-core, the host in browser mode or in its
// window under Xvfb. They run one file at a time; each starts its own processes.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.test.ts'],
    passWithNoTests: true,
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
