import { describe, expect, it } from 'vitest';
import { NOT_JSON, NOT_OBJECT, badValue, parseConfig, unknownKey, variantOf } from './config';
import { Run, errorMessage, exitCodeFor, type Variant } from './runner';
import { CLOUD, MAIN, progressLine, stamp } from './texts';
import { parseMeanVolume, parsePsnr } from './media';

describe('check texts with their measurements', () => {
  it.each([
    [MAIN.rate(1.0412), '时间线应按正常速度走（实际 1.041 倍）'],
    [MAIN.late(3), '有 3 块声音排晚了'],
    [MAIN.replay(-0.0234), '重听应停在这条结尾（偏 -0.023 秒）'],
    [MAIN.chunkJoin('60s 偏 5 个采样'), '相邻两块对不齐：60s 偏 5 个采样'],
    [MAIN.ffmpeg(1, 'Invalid argument'), 'ffmpeg 退出码 1: Invalid argument'],
    [MAIN.coverFrame(23.456), '成片第一帧应是封面（PSNR 23.5）'],
    [MAIN.videoFrame(Infinity), '录像帧预览和导出差太多（PSNR Infinity）'],
    [MAIN.videoSound(-31.04, -33.2), '录像原声没按 50% 混进去（440Hz：-31.0 vs -33.2 dB，应约 -27）'],
    [MAIN.previewPsnr(27.96), '预览和导出同一帧 PSNR 应大于 28 dB（封面纹理细，1000k 压缩损失大）（实际 28.0）'],
    [MAIN.duration(8.1), '成片时长应为 8.1 秒'],
    [MAIN.dlgAudioSrt('用时 3 秒'), '只导音频 + 字幕完成（用时 3 秒）'],
    [MAIN.snap('导线 4，结尾 4.000'), '拖到播放头附近应吸附并出导线（导线 4，结尾 4.000）'],
    [MAIN.shot('toBlob 失败'), '时间线截图失败：toBlob 失败'],
    [CLOUD.noSpace(CLOUD.mySpace), '找不到空间：我的空间'],
    [CLOUD.upload1('failed', '网络不通'), '第一次上传：failed 网络不通'],
    [CLOUD.upload2(1024, 'done', ''), '不改再传应该一个素材都不传（传了 1024 字节，done ）'],
    [CLOUD.download2('done', 0, ''), '再下载就地更新、不重下素材（done 0 ）'],
    [CLOUD.upload4('done', '', '{"version":4}'), '首页上传成第 4 版（done  {"version":4}）'],
  ])('%s', (text, want) => expect(text).toBe(want));

  it('stamps names with the local date and time as digits, and progress lines with the time of day', () => {
    const d = new Date(2026, 0, 2, 3, 4, 5);
    expect(stamp(d)).toBe('20260102030405');
    expect(progressLine(d, 'upload1')).toBe('03:04:05 upload1');
  });
});

describe('the exit code of a finished run', () => {
  it.each<[Variant, string[], number]>([
    ['main', [], 0],
    ['main', ['改字'], 1],
    ['cloud', [], 0],
    ['cloud', ['login: 没有登录：先在 App 里用手机号登录一次'], 1],
    ['frames', [], 0],
    ['frames', ['a: toBlob 失败'], 1],
    ['ui', ['找不到 #x'], 0],
  ])('%s with %j → %i', (variant, errors, code) => expect(exitCodeFor(variant, errors)).toBe(code));
});

describe('the configuration', () => {
  it.each([
    ['{}', 'main'],
    ['{"ui":[],"frames":{}}', 'frames'],
    ['{"frames":{},"cloud":{}}', 'cloud'],
  ])('%s picks the variant by key order %s', (text, v) => expect(variantOf(JSON.parse(text))).toBe(v));

  it.each([
    ['{"outDir":', [NOT_JSON]],
    ['[1]', [NOT_OBJECT]],
    ['{"exportSeconds":-3}', [badValue('exportSeconds')]],
    ['{"exportSeconds":0}', [badValue('exportSeconds')]],
    ['{"exportSecs":3}', [unknownKey('exportSecs')]],
    ['{"ui":[],"image":"/a.png"}', [unknownKey('image')]],
    ['{"frames":{"width":0,"height":10,"items":[]}}', [badValue('frames')]],
    ['{"previewAt":10,"exportSeconds":8,"holdMs":0,"exit":true}', []],
  ])('%s → %j', (text, errors) => expect(parseConfig(text).errors).toEqual(errors));

  it('keeps the usable keys of a configuration with a bad one, so `exit` still holds', () => {
    expect(parseConfig('{"exit":true,"exportSeconds":-1}').config).toEqual({ exit: true });
  });
});

describe('a run', () => {
  it('records a step failure with its name, skips what needs it and goes on with the rest', async () => {
    let now = 0;
    const run = new Run({ now: () => (now += 5) });
    await run.step('a', async () => {
      throw Object.assign(new Error('冲突'), { status: 409, details: { version: 3 } });
    });
    let ranB = false;
    await run.step('b', async () => void (ranB = true), { needs: ['a'] });
    await run.step('c', async () => void run.check(false, '改字'));
    expect(ranB).toBe(false);
    expect(run.errors).toEqual(['a: 409 冲突 {"version":3}', '改字']);
    expect(Object.keys(run.timingsMs)).toEqual(['a', 'c']);
    expect(Object.keys(run.report({}, true))).toContain('ms_c');
  });

  it('gives a thrown text as it is', () => expect(errorMessage('已取消')).toBe('已取消'));
});

describe("FFmpeg's analysis lines", () => {
  it.each([
    ['[Parsed_psnr_2 @ 0x1] PSNR y:47.2 u:46.4 v:44.1 average:46.434593 min:46.4', 46.434593],
    ['PSNR y:inf u:inf v:inf average:inf min:inf max:inf', Infinity],
    ['no psnr here', NaN],
  ])('psnr %s', (line, v) => expect(parsePsnr(line)).toBe(v));
  it.each([
    ['[Parsed_volumedetect_0 @ 0x5] mean_volume: -26.9 dB', -26.9],
    ['mean_volume: -inf dB', -Infinity],
  ])('volume %s', (line, v) => expect(parseMeanVolume(line)).toBe(v));
});
