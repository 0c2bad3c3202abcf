// The timeline's colours and text faces in one place.
export const COLORS = {
  background: '#262626',
  divider: '#141414',
  lane: '#292929',
  rowHead: '#2a2a2a',
  rulerLabel: '#6c6c6c',
  majorTick: '#727272',
  minorTick: '#404040',
  textBlock: '#9d4937',
  tabletCue: '#ad6f39',
  visualBlock: '#004d52',
  audioBlock: '#0f3058',
  wave: '#0d81b3',
  waveSilent: '#666',
  peak: '#fe7f28',
  label: '#e0e0e0',
  labelBg: 'rgba(255,255,255,0.1)',
  selection: '#ffffff',
  playhead: '#ffffff',
  icon: '#808080',
  iconActive: '#fafafa',
  accent: '#19c3d1',
  eyeHidden: '#888',
  muted: '#e0605a',
  soloOff: '#e2e2e2',
  volumeLine: 'rgba(255,255,255,0.28)',
  lockVeil: 'rgba(20,20,20,0.45)',
  lockHatch: 'rgba(255,255,255,0.07)',
  guide: '#f5c518',
  thumb: '#555',
  grip: '#b5b5b5',
  coverBox: '#333',
} as const;

const SANS = '-apple-system, "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif';
export const FONT = `10px ${SANS}`;
export const TABLET_CUE_FONT = `600 14px ${SANS}`;

export const LABEL = {
  h: 14,
  gap: 2.5,
  /** Blocks this narrow or narrower carry no labels. */
  minBlock: 16,
} as const;
