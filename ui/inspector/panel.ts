// The inspector: the properties of the selected item, each field one coalesced history step.
import {
  BG_DEFAULTS,
  DEFAULT_SUBTITLE_STYLE,
  canonicalFamily,
  cueIndexAt,
  familyLabel,
  formatTenths,
  frameSize,
  placeText,
  textBox,
  type AudioClip,
  type Draft,
  type TextAlign,
  type TextStyle,
  type VisualClip,
} from '../model';
import { rememberImageScale } from '../editor/image-scale';
import { setCueText } from '../editor/cues';
import type { DraftStore } from '../editor/store';
import type { Selection } from '../editor/tracks';
import { button, colorRow, h, numberRow, row, section } from './controls';
import {
  BG_FIELDS,
  LETTER_SPACING,
  LINE_SPACING,
  PICTURE_SCALE,
  PLACEMENTS,
  POS_X,
  POS_Y,
  PRESETS,
  ROTATION,
  SIZE_FIELD,
  STROKE_OPACITY,
  STROKE_WIDTH,
  TEXT_SCALE,
  VOLUME,
  activePreset,
  dbText,
  placePicture,
  withBgField,
  type NumberField,
  type Placement,
} from './fields';

const FONTS: [string, string][] = [
  ['KVLiuGongQuan', '柳公权'],
  ['PingFang SC', familyLabel('PingFang SC', '苹方')],
  ['Songti SC', '宋体'],
  ['Kaiti SC', '楷体'],
];
const ALIGNS: [TextAlign, string][] = [
  ['left', '左对齐'],
  ['center', '居中'],
  ['right', '右对齐'],
];
const SAMPLE = '字幕样例';

/** Optional style fields read as the renderer reads them when absent. */
export const STYLE_ABSENT: Readonly<Record<string, number>> = { scale: 1, strokeOpacity: 1, rotation: 0 };

/** The stored value behind a style field's path ("bg.<key>" reads the background with its defaults). */
export function styleValue(style: TextStyle, path: string): number {
  if (path.startsWith('bg.')) return Number({ ...BG_DEFAULTS, ...style.bg }[path.slice(3) as keyof typeof BG_DEFAULTS]);
  const v = (style as unknown as Record<string, unknown>)[path];
  return typeof v === 'number' ? v : (STYLE_ABSENT[path] ?? 0);
}

type StyleTarget = { kind: 'sub' } | { kind: 'text'; id: string };

export interface InspectorDeps {
  store: DraftStore;
  selection(): Selection | null;
  playhead(): number;
  /** A context to measure text with. */
  measure(): CanvasRenderingContext2D | null;
}

export class Inspector {
  private panel: HTMLElement | null = null;
  private readonly folded = new Set<string>();

  constructor(private deps: InspectorDeps) {}

  attach(panel: HTMLElement): void {
    this.panel = panel;
  }

  /** Leaves a focused field alone unless forced, so typing is never disturbed. */
  refresh(force: boolean): void {
    const active = document.activeElement;
    if (!force && active && this.panel?.contains(active) && active.matches('input, textarea, select')) return;
    if (!force && this.patchText()) return;
    this.render();
  }

  /** What the panel shows apart from the text: when only the text changed, the panel stays. */
  private shown(): { key: string; text: string | null } {
    const sel = this.deps.selection();
    const d = this.draft;
    const item =
      sel?.kind === 'text' ? d.texts.find((t) => t.id === sel.id)
      : sel?.kind === 'visual' ? d.visual.find((c) => c.id === sel.id)
      : sel?.kind === 'audio' ? d.audio.find((c) => c.id === sel.id)
      : sel?.kind === 'cue' ? d.cues.find((c) => c.id === sel.id)
      : undefined; // prettier-ignore
    const text = item && 'text' in item ? item.text : null;
    const style = sel?.kind === 'text' && item ? (item as { style: TextStyle }).style : d.subtitleStyle;
    const { text: _t, ...rest } = (item ?? {}) as Record<string, unknown>;
    return { key: JSON.stringify([sel?.kind, sel?.id, rest, style, d.ratio, d.export.res]), text };
  }

  private lastKey = '';

  /**
   * Typing in the cue list changes only the selected cue's text: the text area takes it without
   * the whole panel being built again on every keystroke.
   */
  private patchText(): boolean {
    const { key, text } = this.shown();
    if (key !== this.lastKey) return false;
    const area = this.panel?.querySelector<HTMLTextAreaElement>('.insp-text');
    if (area && text !== null && !area.disabled && area.value !== text) area.value = text;
    return true;
  }

  private get draft(): Draft {
    return this.deps.store.draft;
  }

  render(): void {
    if (!this.panel) return;
    const sel = this.deps.selection();
    const d = this.draft;
    let nodes: Node[];
    if (sel?.kind === 'text' && d.texts.some((t) => t.id === sel.id)) nodes = this.textClip(sel.id);
    else if (sel?.kind === 'visual' && d.visual.some((c) => c.id === sel.id)) nodes = this.visualClip(sel.id);
    else if (sel?.kind === 'audio' && d.audio.some((c) => c.id === sel.id)) nodes = this.audioClip(sel.id);
    else nodes = this.subtitles(sel?.kind === 'cue' ? sel.id : null);
    this.panel.replaceChildren(...nodes);
    this.lastKey = this.shown().key;
  }

  // ——— keys and commits ———

  private key(name: string): string {
    const sel = this.deps.selection();
    return `insp:${sel?.id ?? 'sub'}:${name}`;
  }

  private styleOf(d: Draft, target: StyleTarget): TextStyle {
    return target.kind === 'sub' ? d.subtitleStyle : d.texts.find((t) => t.id === target.id)!.style;
  }

  private setStyle(target: StyleTarget, name: string, change: (s: TextStyle) => void, coalesce = true): void {
    this.deps.store.commit('edit', (d) => change(this.styleOf(d, target)), coalesce ? this.key(name) : '');
  }

  private setClip<C extends AudioClip>(
    list: 'visual' | 'audio',
    id: string,
    name: string,
    change: (c: C) => void,
    coalesce = true,
  ): void {
    this.deps.store.commit(
      'edit',
      (d) => change((d[list] as C[]).find((c) => c.id === id)!),
      coalesce ? this.key(name) : '',
    );
  }

  // ——— the four forms ———

  private subtitles(cueId: string | null): Node[] {
    const cue = cueId ? this.draft.cues.find((c) => c.id === cueId) : undefined;
    const all = h('input', { type: 'checkbox', disabled: '' });
    all.checked = true;
    const area = h('textarea', { class: 'insp-text', rows: '3' });
    if (cue) {
      area.placeholder = '字幕内容';
      area.value = cue.text;
      area.addEventListener('input', () => setCueText(this.deps.store, cue.id, area.value));
    } else {
      area.placeholder = '选中一条字幕，可以在这里改字；下面的样式对所有字幕生效';
      area.disabled = true;
    }
    return [
      h('h3', { class: 'insp-head' }, '文本'),
      h(
        'label',
        { class: 'insp-all', title: '字幕样式始终对全部字幕生效' },
        all,
        '文本、排列、描边、背景应用到全部字幕',
      ),
      area,
      ...this.styleFields({ kind: 'sub' }),
    ];
  }

  private textClip(id: string): Node[] {
    const clip = this.draft.texts.find((t) => t.id === id)!;
    const area = h('textarea', { class: 'insp-text', rows: '3' });
    area.value = clip.text;
    area.addEventListener('input', () =>
      this.deps.store.commit(
        'edit',
        (d) => void (d.texts.find((t) => t.id === id)!.text = area.value),
        this.key('text'),
      ),
    );
    return [h('h3', { class: 'insp-head' }, '文本'), area, ...this.styleFields({ kind: 'text', id })];
  }

  private visualClip(id: string): Node[] {
    const d = this.draft;
    const clip = d.visual.find((c) => c.id === id)!;
    const material = d.materials.find((m) => m.id === clip.materialId);
    const isImage = material?.kind === 'image';
    const setScale = (scale: number, coalesce: boolean) => {
      this.setClip<VisualClip>('visual', id, 'scale', (c) => void (c.scale = scale), coalesce);
      if (isImage) rememberImageScale(scale);
    };
    const quick = (label: string, title: string, scale: number) =>
      button(label, title, () => {
        setScale(scale, false);
        this.render();
      });
    const place = (at: Placement) => {
      const { W, H } = frameSize(d.ratio, d.export.res);
      const pos = placePicture(material, clip.scale, W, H, at);
      this.setClip<VisualClip>('visual', id, 'place', (c) => Object.assign(c, pos), false);
      this.render();
    };
    const nodes: Node[] = [
      h('h3', { class: 'insp-head' }, '画面', h('span', { class: 'insp-sub' }, material?.name ?? '')),
      section(
        {
          key: 'clip-pos',
          title: '位置大小',
          folded: this.folded,
          reset: () => this.resetClip('visual', id, (c) => Object.assign(c, { scale: 1, x: 0, y: 0 })),
        },
        // The quick values together on a line of their own, not split by the wrap after the pair.
        numberRow(PICTURE_SCALE, clip.scale, (v) => setScale(v, true), [
          h(
            'span',
            { class: 'insp-quick' },
            quick('79%', '封面图常用：上面留标题、下面留字幕', 0.79),
            quick('100%', '', 1),
          ),
        ]),
        this.clipNumber(POS_X, 'visual', id, clip.x),
        this.clipNumber(POS_Y, 'visual', id, clip.y),
        this.placementRow(place),
      ),
    ];
    if (material?.kind === 'video') {
      nodes.push(
        material.hasAudio
          ? section(
              { key: 'clip-sound', title: '原声', folded: this.folded, reset: () => this.resetVolume('visual', id) },
              ...this.volumeBlock('visual', clip),
            )
          : h('p', { class: 'insp-note' }, '这段视频没有声音'),
      );
    }
    return nodes;
  }

  private audioClip(id: string): Node[] {
    const clip = this.draft.audio.find((c) => c.id === id)!;
    const material = this.draft.materials.find((m) => m.id === clip.materialId);
    const note = `从素材第 ${formatTenths(clip.in)} 开始，时间线 ${formatTenths(clip.start)} → ${formatTenths(clip.start + clip.duration)}`;
    return [
      h('h3', { class: 'insp-head' }, '音频', h('span', { class: 'insp-sub' }, material?.name ?? '')),
      section(
        { key: 'clip-base', title: '基础', folded: this.folded, reset: () => this.resetVolume('audio', id) },
        ...this.volumeBlock('audio', clip),
        h('p', { class: 'insp-note' }, note),
      ),
    ];
  }

  // ——— clip pieces ———

  private clipNumber(field: NumberField, list: 'visual' | 'audio', id: string, stored: number): HTMLElement {
    return numberRow(field, stored, (v) =>
      this.setClip(list, id, field.name, (c) => void ((c as unknown as Record<string, number>)[field.path] = v)),
    );
  }

  private volumeBlock(list: 'visual' | 'audio', clip: AudioClip): Node[] {
    const readout = h('span', { class: 'insp-db' }, dbText(clip.volume));
    const volume = numberRow(
      VOLUME,
      clip.volume,
      (v) => {
        this.setClip(list, clip.id, 'volume', (c) => void (c.volume = v));
        readout.textContent = dbText(v);
      },
      [readout],
    );
    const mute = h('input', { type: 'checkbox' });
    mute.checked = clip.muted;
    mute.addEventListener('change', () => this.setClip(list, clip.id, 'muted', (c) => void (c.muted = mute.checked)));
    return [volume, row('', h('label', { class: 'insp-check' }, mute, '静音'))];
  }

  private resetClip(list: 'visual' | 'audio', id: string, change: (c: VisualClip) => void): void {
    this.setClip<VisualClip>(list, id, 'reset', change, false);
    this.render();
  }

  private resetVolume(list: 'visual' | 'audio', id: string): void {
    this.setClip(list, id, 'reset', (c) => Object.assign(c, { volume: 1, muted: false }), false);
    this.render();
  }

  private placementRow(place: (at: Placement) => void): HTMLElement {
    return h(
      'div',
      { class: 'insp-place' },
      ...PLACEMENTS.map(([at, label]) => button(label, label, () => place(at), `insp-btn place-${at}`)),
    );
  }

  // ——— the style fields ———

  private styleFields(target: StyleTarget): Node[] {
    const style = this.styleOf(this.draft, target);
    const num = (field: NumberField) =>
      numberRow(field, styleValue(style, field.path), (v) =>
        this.setStyle(target, field.name, (s) => {
          if (field.path.startsWith('bg.')) s.bg = withBgField(s, field.path.slice(3), v);
          else (s as unknown as Record<string, number>)[field.path] = v;
        }),
      );
    return [
      this.fontRow(target, style),
      num(SIZE_FIELD),
      this.toggleRow(target, style),
      colorRow('颜色', 'color', style.color, (c) => {
        this.setStyle(target, 'color', (s) => void (s.color = c));
        this.markPreset(target);
      }),
      num(LETTER_SPACING),
      num(LINE_SPACING),
      this.alignRow(target, style),
      this.presetRow(target, style),
      section(
        { key: 'text-pos', title: '位置大小', folded: this.folded, reset: () => this.resetPosition(target) },
        num(TEXT_SCALE),
        row(
          '等比缩放',
          h(
            'label',
            { class: 'switch', title: '目前只支持等比缩放' },
            Object.assign(h('input', { type: 'checkbox', disabled: '' }), { checked: true }),
            h('span'),
          ),
        ),
        num(POS_X),
        num(POS_Y),
        this.rotationRow(target, style),
        this.placementRow((at) => this.placeStyle(target, at)),
      ),
      section(
        {
          key: 'stroke',
          title: '描边',
          folded: this.folded,
          toggle: {
            on: style.strokeOn !== false,
            change: (on) => (this.setStyle(target, 'strokeOn', (s) => void (s.strokeOn = on)), this.markPreset(target)),
          },
          reset: () =>
            this.resetStyle(target, (s) =>
              Object.assign(s, { strokeColor: '#FFFFFF', strokeRel: 0.1, strokeOpacity: 1 }),
            ),
        },
        colorRow('颜色', 'strokeColor', style.strokeColor, (c) => {
          this.setStyle(target, 'strokeColor', (s) => void (s.strokeColor = c));
          this.markPreset(target);
        }),
        num(STROKE_OPACITY),
        num(STROKE_WIDTH),
      ),
      section(
        {
          key: 'bg',
          title: '背景',
          folded: this.folded,
          toggle: {
            on: style.bg?.on === true,
            change: (on) => this.setStyle(target, 'bgOn', (s) => void (s.bg = withBgField(s, 'on', on))),
          },
          reset: () => this.resetStyle(target, (s) => void (s.bg = { ...BG_DEFAULTS, on: s.bg?.on === true })),
        },
        colorRow('颜色', 'bgColor', style.bg?.color ?? BG_DEFAULTS.color, (c) =>
          this.setStyle(target, 'bgColor', (s) => void (s.bg = { ...BG_DEFAULTS, ...s.bg, color: c })),
        ),
        ...BG_FIELDS.map(num),
      ),
    ];
  }

  private fontRow(target: StyleTarget, style: TextStyle): HTMLElement {
    const select = h('select', { class: 'insp-font' });
    for (const [family, label] of FONTS) select.append(h('option', { value: family }, label));
    select.value = canonicalFamily(style.fontFamily);
    select.addEventListener('change', () => this.setStyle(target, 'font', (s) => void (s.fontFamily = select.value)));
    return row('字体', select);
  }

  private toggleRow(target: StyleTarget, style: TextStyle): HTMLElement {
    const toggle = (label: string, title: string, key: 'bold' | 'underline' | 'italic') => {
      const b = button(
        label,
        title,
        () => {
          this.setStyle(target, key, (s) => void (s[key] = !s[key]), false);
          this.render();
        },
        `insp-toggle t-${key}${style[key] ? ' on' : ''}`,
      );
      return b;
    };
    return row('', toggle('B', '加粗', 'bold'), toggle('U', '下划线', 'underline'), toggle('I', '斜体', 'italic'));
  }

  private alignRow(target: StyleTarget, style: TextStyle): HTMLElement {
    const current = style.align ?? 'center';
    return row(
      '对齐方式',
      ...ALIGNS.map(([align, label]) =>
        button(
          label,
          label,
          () => {
            this.setStyle(target, 'align', (s) => void (s.align = align), false);
            this.render();
          },
          `insp-toggle${align === current ? ' on' : ''}`,
        ),
      ),
    );
  }

  private presetRow(target: StyleTarget, style: TextStyle): HTMLElement {
    const active = activePreset(style);
    const buttons = PRESETS.map((p, i) => {
      const b = button(
        p.stroke ? 'T' : '⊘',
        p.name,
        () => {
          this.setStyle(
            target,
            'preset',
            (s) => {
              s.color = p.color;
              s.strokeOn = p.stroke !== null;
              if (p.stroke) s.strokeColor = p.stroke;
            },
            false,
          );
          this.render();
        },
        `insp-preset${i === active ? ' on' : ''}`,
      );
      b.style.color = p.color;
      if (p.stroke) b.style.webkitTextStroke = `1px ${p.stroke}`;
      return b;
    });
    const r = row('预设样式', ...buttons);
    r.classList.add('insp-presets');
    return r;
  }

  private markPreset(target: StyleTarget): void {
    const active = activePreset(this.styleOf(this.draft, target));
    this.panel?.querySelectorAll('.insp-preset').forEach((b, i) => b.classList.toggle('on', i === active));
  }

  private rotationRow(target: StyleTarget, style: TextStyle): HTMLElement {
    const knob = h('span', { class: 'insp-knob', title: '拖动旋转' }, h('span', { class: 'insp-knob-hand' }));
    const showKnob = (deg: number) => ((knob.firstElementChild as HTMLElement).style.transform = `rotate(${deg}deg)`);
    showKnob(style.rotation ?? 0);
    const r = numberRow(
      ROTATION,
      style.rotation ?? 0,
      (v) => {
        this.setStyle(target, 'rotation', (s) => void (s.rotation = v));
        showKnob(v);
      },
      [knob],
    );
    knob.addEventListener('pointerdown', (e) => {
      knob.setPointerCapture(e.pointerId);
      const move = (ev: PointerEvent) => {
        const b = knob.getBoundingClientRect();
        const deg = Math.round(
          (Math.atan2(ev.clientY - (b.top + b.height / 2), ev.clientX - (b.left + b.width / 2)) * 180) / Math.PI,
        );
        (r.querySelector('.insp-num') as HTMLInputElement).value = String(deg);
        this.setStyle(target, 'rotation', (s) => void (s.rotation = deg));
        showKnob(deg);
      };
      move(e);
      knob.addEventListener('pointermove', move);
      knob.addEventListener('pointerup', () => knob.removeEventListener('pointermove', move), { once: true });
    });
    return r;
  }

  /** Places a text style by its measured ink box: the clip's text, the cue under the playhead, or a sample. */
  private placeStyle(target: StyleTarget, at: Placement): void {
    const d = this.draft;
    const ctx = this.deps.measure();
    if (!ctx) return;
    const { W, H } = frameSize(d.ratio, d.export.res);
    const style = this.styleOf(d, target);
    let text = '';
    if (target.kind === 'text') text = d.texts.find((t) => t.id === target.id)!.text;
    else {
      const i = cueIndexAt(d.cues, this.deps.playhead());
      text = i >= 0 ? d.cues[i]!.text : '';
    }
    const box = textBox(ctx, text || SAMPLE, style, W, H);
    const pos = placeText(box, style, W, H, at);
    this.setStyle(target, 'place', (s) => Object.assign(s, pos), false);
    this.render();
  }

  private resetPosition(target: StyleTarget): void {
    const y = target.kind === 'sub' ? DEFAULT_SUBTITLE_STYLE.y : 0;
    this.resetStyle(target, (s) => Object.assign(s, { scale: 1, rotation: 0, x: 0, y }));
  }

  private resetStyle(target: StyleTarget, change: (s: TextStyle) => void): void {
    this.setStyle(target, 'reset', change, false);
    this.render();
  }
}
