import { describe, expect, it } from 'vitest';
import { defaultTextStyle, type Cue } from '../model';
import type { EncoderSet } from '../host';
import { audioFileArgs, buildVideoGraph, hwaccelArgs, videoArgs } from './args';
import { bandSchedule } from './bands';
import type { ExportPlan, SoundEntry, VisualEntry } from './plan';
import { mkPlan } from './testing/plan';

const ENC: EncoderSet = { h264: 'libx264', h264_hw: 'h264_nvenc', hevc: 'libx265', aac: 'aac' };
const IN = { folder: '/tmp/x', bandTop: 600, hwaccel: [] as string[] };

const image = (start: number, duration: number): VisualEntry => ({
  kind: 'image',
  path: '/m/p.png',
  start,
  in: 0,
  duration,
  rect: { x: 0, y: 0, w: 1280, h: 720 },
});
const sound = (start: number, volume = 1, extra: Partial<SoundEntry> = {}): SoundEntry => ({
  path: '/m/a.mp3',
  start,
  in: 0,
  duration: 6,
  volume,
  ...extra,
});
const after = (args: string[], flag: string): string | undefined => args[args.indexOf(flag) + 1];
const chainsOf = (args: string[]): string[] => after(args, '-filter_complex')!.split(';');

describe('the video command of the example plan', () => {
  const plan = mkPlan({
    visuals: [image(0, 6)],
    texts: [{ text: '标题', style: defaultTextStyle(), start: 0, end: 3 }],
    audios: [sound(0)],
    intro: { path: '/d/cover.png', seconds: 0.1 },
  });
  const args = videoArgs(plan, IN, ENC);

  it('is the whole golden argument list', () => {
    expect(args).toEqual([
      '-hide_banner', '-y',
      '-i', '/m/p.png',
      '-i', '/tmp/x/text0.png',
      '-f', 'concat', '-safe', '0', '-i', '/tmp/x/subs.ffconcat',
      '-i', '/d/cover.png',
      '-ss', '0.000', '-t', '6.000', '-i', '/m/a.mp3',
      '-filter_complex',
      [
        'color=c=black:s=1280x720:r=30:d=6.100,format=yuv420p[bg]',
        '[0:v]scale=1280:720:out_color_matrix=bt709:out_range=tv,setsar=1,format=yuv420p[vis0]',
        "[bg][vis0]overlay=0:0:enable='between(t,0.100,6.099)'[v_vis0]",
        '[1:v]format=rgba,scale=out_color_matrix=bt709:out_range=tv,format=yuva420p[text0]',
        "[v_vis0][text0]overlay=0:0:format=yuv420:enable='between(t,0.100,3.099)'[v_text0]",
        '[2:v]format=rgba,scale=out_color_matrix=bt709:out_range=tv,format=yuva420p,setpts=PTS+0.100/TB[subs]',
        '[v_text0][subs]overlay=0:600:eof_action=pass:format=yuv420[v_subs]',
        '[3:v]scale=1280:720:force_original_aspect_ratio=decrease:out_color_matrix=bt709:out_range=tv,pad=1280:720:(ow-iw)/2:(oh-ih)/2:black,setsar=1,format=yuv420p[cover]',
        "[v_subs][cover]overlay=0:0:enable='lt(t,0.100)'[vout]",
        '[4:a]volume=1.000,adelay=100:all=1[a0]',
        '[a0]anull[aout]',
      ].join(';'),
      '-map', '[vout]', '-map', '[aout]',
      '-t', '6.100', '-r', '30',
      '-c:v', 'libx264', '-b:v', '3000k', '-profile:v', 'high', '-pix_fmt', 'yuv420p', '-preset', 'veryfast',
      '-colorspace', 'bt709', '-color_primaries', 'bt709', '-color_trc', 'bt709', '-color_range', 'tv',
      '-c:a', 'aac', '-b:a', '192k', '-ar', '48000',
      '-movflags', '+faststart', '-progress', 'pipe:1', '-nostats',
      '/out/a.mp4',
    ]); // prettier-ignore
  });
});

describe('video command details', () => {
  it('shows back-to-back images without overlap: the first ends half a millisecond early', () => {
    const chains = chainsOf(videoArgs(mkPlan({ visuals: [image(0, 5), image(5, 5)], duration: 10 }), IN, ENC));
    expect(chains.filter((c) => c.includes('enable'))).toEqual([
      "[bg][vis0]overlay=0:0:enable='between(t,0.000,4.999)'[v_vis0]",
      "[v_vis0][vis1]overlay=0:0:enable='between(t,5.000,9.999)'[v_vis1]",
    ]);
  });

  it('takes a video clip sound from its picture input and mixes two sources with the limiter', () => {
    const video: VisualEntry = { ...image(1, 4), kind: 'video', path: '/m/v.mp4', in: 2, inMatrix: 'bt601' };
    const plan = mkPlan({ visuals: [video], audios: [sound(1, 0.5, { fromVideo: 0, path: '/m/v.mp4' }), sound(0)] });
    const args = videoArgs(plan, { ...IN, hwaccel: ['-hwaccel', 'd3d11va'] }, ENC);
    expect(args.slice(2, 12)).toEqual([
      '-hwaccel',
      'd3d11va',
      '-ss',
      '2.000',
      '-t',
      '4.000',
      '-i',
      '/m/v.mp4',
      '-f',
      'concat',
    ]);
    expect(args.filter((a) => a === '-i')).toHaveLength(3);
    const chains = chainsOf(args);
    expect(chains).toContain(
      '[0:v]scale=1280:720:in_color_matrix=bt601:out_color_matrix=bt709:out_range=tv,setsar=1,format=yuv420p,setpts=PTS-STARTPTS+1.000/TB[vis0]',
    );
    expect(chains.slice(-3)).toEqual([
      '[0:a]volume=0.500,adelay=1000:all=1[a0]',
      '[2:a]volume=1.000,adelay=0:all=1[a1]',
      '[a0][a1]amix=inputs=2:normalize=0:duration=longest,alimiter=limit=0.95:level=false[aout]',
    ]);
  });

  const limiter: [string, SoundEntry[], boolean][] = [
    ['one source at volume 1', [sound(0)], false],
    ['one source boosted to 1.5', [sound(0, 1.5)], true],
    ['two sources', [sound(0), sound(3)], true],
  ];
  it.each(limiter)('limits %s: %s', (_n, audios, want) => {
    expect(after(videoArgs(mkPlan({ audios }), IN, ENC), '-filter_complex')!.includes('alimiter')).toBe(want);
  });

  it('has no sound map or audio encoder without sound, and the plain subtitle chain without intro', () => {
    const args = videoArgs(mkPlan(), IN, ENC);
    expect(args).not.toContain('[aout]');
    expect(args).not.toContain('-c:a');
    expect(chainsOf(args).slice(-1)).toEqual(['[bg][subs]overlay=0:600:eof_action=pass:format=yuv420[vout]']);
  });

  const encoders: [string, Partial<ExportPlan>, string[]][] = [
    [
      'HEVC tagged hvc1, no profile',
      { codec: 'hevc' },
      ['-c:v', 'libx265', '-b:v', '3000k', '-tag:v', 'hvc1', '-pix_fmt', 'yuv420p'],
    ],
    [
      'hardware H.264, no preset',
      { hw: true },
      ['-c:v', 'h264_nvenc', '-b:v', '3000k', '-profile:v', 'high', '-pix_fmt', 'yuv420p'],
    ],
  ];
  it.each(encoders)('%s', (_n, parts, want) => {
    const args = videoArgs(mkPlan(parts), IN, ENC);
    const at = args.indexOf('-c:v');
    expect(args.slice(at, args.indexOf('-colorspace'))).toEqual(want);
  });

  it('numbers the inputs of hidden-picture sound after the subtitles', () => {
    const { graph } = buildVideoGraph(mkPlan({ audios: [sound(2)] }), IN);
    expect(graph.chains).toContain('[1:a]volume=1.000,adelay=2000:all=1[a0]');
  });

  it('puts a decoder hint only on the desktop platforms that have one', () => {
    expect([hwaccelArgs('win'), hwaccelArgs('mac'), hwaccelArgs('linux')]).toEqual([
      ['-hwaccel', 'd3d11va'],
      ['-hwaccel', 'videotoolbox'],
      [],
    ]);
  });
});

describe('the audio-file command', () => {
  it('is the whole golden argument list of the example', () => {
    const plan = mkPlan({ audios: [{ ...sound(2), duration: 30 }], duration: 40 });
    expect(audioFileArgs(plan, '/o/a.mp3', 'mp3', 192, 44100, 'aac')).toEqual([
      '-hide_banner', '-y', '-ss', '0.000', '-t', '30.000', '-i', '/m/a.mp3',
      '-filter_complex', '[0:a]volume=1.000,adelay=2000:all=1[a0];[a0]anull[aout];[aout]apad=whole_dur=40.000[afile]',
      '-map', '[afile]', '-t', '40.000', '-ac', '2', '-ar', '44100',
      '-c:a', 'libmp3lame', '-b:a', '192k', '-progress', 'pipe:1', '-nostats', '/o/a.mp3',
    ]); // prettier-ignore
  });

  it('ignores the intro and the pictures, and gives each source its own input', () => {
    const plan = mkPlan({
      visuals: [image(0, 6)],
      audios: [sound(0, 1, { fromVideo: 0 })],
      intro: { path: '/c.png', seconds: 0.1 },
    });
    const args = audioFileArgs(plan, '/o/a.wav', 'wav', 192, 48000, 'aac')!;
    expect(args.slice(2, 8)).toEqual(['-ss', '0.000', '-t', '6.000', '-i', '/m/a.mp3']);
    expect(after(args, '-filter_complex')).toMatch(/^\[0:a\]volume=1\.000,adelay=0:all=1\[a0\]/);
    expect(args).not.toContain('-b:a');
  });

  it('adds faststart for AAC, and gives nothing without sound', () => {
    const args = audioFileArgs(mkPlan({ audios: [sound(0)] }), '/o/a.m4a', 'aac', 128, 48000, 'aac_at')!;
    expect(args.slice(args.indexOf('-c:a'), args.indexOf('-progress'))).toEqual([
      '-c:a', 'aac_at', '-b:a', '128k', '-movflags', '+faststart',
    ]); // prettier-ignore
    expect(audioFileArgs(mkPlan(), '/o/a.mp3', 'mp3', 192, 44100, 'aac')).toBeNull();
  });
});

const cue = (start: number, end: number, text: string): Cue => ({ id: `${start}`, start, end, text });
// Every file line is followed by the clock its picture is read at; the tables leave it out.
const pairs = (concat: string): string[] =>
  concat
    .split('\n')
    .slice(1)
    .filter((l) => l !== 'option framerate 1000');

describe('the subtitle concat list', () => {
  const cases: [string, Cue[], number, string[], string[]][] = [
    // name, cues, duration, distinct texts, lines after the header
    ['no cues: one blank pair', [], 10, [], ['file blank.png', 'duration 10.000', 'file blank.png', '']],
    [
      'the worked example: repeated texts share a picture',
      [cue(1, 3, 'A'), cue(3, 5, 'B'), cue(7, 8, 'A')],
      10,
      ['A', 'B'],
      [
        'file blank.png', 'duration 1.000', 'file s00000.png', 'duration 2.000',
        'file s00001.png', 'duration 2.000', 'file blank.png', 'duration 2.000',
        'file s00000.png', 'duration 1.000', 'file blank.png', 'duration 2.000', 'file blank.png', '',
      ],
    ],
    [
      'touching cues have no blank between them; an overlap is cut at the next start',
      [cue(0, 2.5, 'A'), cue(2, 4, 'B')],
      4,
      ['A', 'B'],
      ['file s00000.png', 'duration 2.000', 'file s00001.png', 'duration 2.000', 'file blank.png', ''],
    ],
    [
      'a cue crossing the end is cut there; one starting at the end is not drawn',
      [cue(9.9, 12, 'A'), cue(10, 11, 'B')],
      10,
      ['A'],
      ['file blank.png', 'duration 9.900', 'file s00000.png', 'duration 0.100', 'file blank.png', ''],
    ],
  ]; // prettier-ignore
  it.each(cases)('%s', (_n, cues, duration, texts, lines) => {
    const s = bandSchedule(cues, duration);
    expect(s.concat.startsWith('ffconcat version 1.0\n')).toBe(true);
    const all = s.concat.split('\n');
    all.forEach((l, i) => l.startsWith('file ') && expect(all[i + 1]).toBe('option framerate 1000'));
    expect(s.texts).toEqual(texts);
    expect(pairs(s.concat)).toEqual(lines);
  });
});
