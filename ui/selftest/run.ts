// The self-test's entry: reads the configuration, runs the variant it asks for, writes that
// variant's report whatever happened, and leaves with the exit code when asked to.
import { refreshLibrary } from '../home/library';
import { loadAuth } from '../cloud';
import { joinPath } from '../model';
import { mediaPaths, missingFile, NOT_JSON, NOT_OBJECT, parseConfig, type SelfTestConfig } from './config';
import { exitApp, fileExists, prepareOutDir, writeJson } from './io';
import { installKv } from './kv';
import { runMain } from './main';
import { runCloud } from './cloud';
import { runFrames } from './frames';
import { runUiSteps } from './ui-steps';
import { errorMessage, exitCodeFor, Run } from './runner';

const REPORT = { main: 'report.json', cloud: 'report-cloud.json', frames: 'frames-done.json', ui: 'ui-log.json' };

async function missingMedia(config: SelfTestConfig): Promise<string[]> {
  const errors: string[] = [];
  for (const [key, path] of mediaPaths(config)) {
    if (!(await fileExists(path))) errors.push(missingFile(key, path));
  }
  return errors;
}

/** Where the report goes when the configured folder cannot be made: the data folder. */
async function outDirOrFallback(config: SelfTestConfig, errors: string[]): Promise<string> {
  try {
    return await prepareOutDir(config.outDir);
  } catch (err) {
    errors.push(`outDir: ${errorMessage(err)}`);
    return prepareOutDir(undefined);
  }
}

export async function runSelfTest(input: unknown): Promise<void> {
  const { variant, config, errors } = parseConfig(input);
  // A configuration that cannot be read cannot say whether to exit; an unattended run must not
  // stay open waiting for someone, so it leaves with 1 after the report.
  const unreadable = errors.includes(NOT_JSON) || errors.includes(NOT_OBJECT);
  const outDir = await outDirOrFallback(config, errors);
  const reportPath = joinPath(outDir, REPORT[variant]);
  let code = 1;
  try {
    if (variant === 'ui') {
      await refreshLibrary().catch(() => undefined);
      await loadAuth().catch(() => undefined);
      installKv();
      if (errors.length > 0) {
        await writeJson(reportPath, [{ i: -1, step: 'config', error: errors.join('；') }, { done: true }]);
      } else {
        await runUiSteps(config.ui ?? [], outDir);
      }
      code = 0;
    } else if (variant === 'frames') {
      const count = errors.length > 0 ? 0 : await runFrames(config, outDir, errors);
      await writeJson(reportPath, { count, errors });
      code = exitCodeFor(variant, errors);
    } else {
      errors.push(...(await missingMedia(config)));
      const run = new Run({ now: Date.now });
      for (const e of errors) run.errors.push(e);
      const extra =
        variant === 'main' && errors.length === 0
          ? await runMain(run, config, outDir)
          : variant === 'cloud' && errors.length === 0
            ? await runCloud(run, config, outDir)
            : {};
      await writeJson(reportPath, run.report(extra, variant === 'cloud'));
      code = exitCodeFor(variant, run.errors);
    }
  } catch (err) {
    // The variants catch their own failures; this is the last guard that the report exists.
    await writeJson(reportPath, { errors: [...errors, errorMessage(err)] }).catch(() => undefined);
    code = exitCodeFor(variant, ['x']);
  }
  if (config.exit === true || unreadable) await exitApp(code);
}
