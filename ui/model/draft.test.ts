import { describe, expect, it } from 'vitest';
import { DEFAULT_EXPORT, DEFAULT_SUBTITLE_STYLE, DEFAULT_TEXT_STYLE } from './defaults';
import { draftJson, newDraft, normalizeDraft } from './draft';
import { fallbackId, newId } from './ids';

describe('newId', () => {
  it('makes distinct lower-case v4 UUIDs', () => {
    const ids = new Set(Array.from({ length: 200 }, newId));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('falls back to the time in base 36 and a random tail', () => {
    expect(fallbackId(1_700_000_000_000, () => 0.123456789)).toMatch(/^loyw3v28-[0-9a-z]{1,8}$/);
  });
});

describe('newDraft', () => {
  it('lists the fields in record order with fresh copies of the defaults', () => {
    const a = newDraft('片子');
    const b = newDraft('片子');
    expect(Object.keys(a)).toEqual([
      'schema',
      'id',
      'name',
      'createdAt',
      'updatedAt',
      'ratio',
      'materials',
      'visual',
      'audio',
      'texts',
      'cues',
      'subtitleStyle',
      'trackMute',
      'trackLock',
      'trackHide',
      'trackSolo',
      'coverIntro',
      'export',
    ]);
    expect(a.createdAt).toBe(a.updatedAt);
    expect(a.id).not.toBe(b.id);
    a.subtitleStyle.color = '#000000';
    a.trackMute.audio = true;
    a.export.res = 1080;
    expect(b.subtitleStyle.color).toBe('#AA4936');
    expect(b.trackMute.audio).toBe(false);
    expect(DEFAULT_EXPORT.res).toBe(720);
  });

  it('derives the default text style from the subtitle style', () => {
    expect(DEFAULT_TEXT_STYLE).toEqual({
      ...DEFAULT_SUBTITLE_STYLE,
      fontFamily: 'PingFang SC',
      fontSizeRel: (15 * 78) / 7 / 1080,
      color: '#FFFFFF',
      strokeOn: false,
      x: 0,
      y: 0,
    });
    expect(DEFAULT_TEXT_STYLE.fontSizeRel).toBeCloseTo(0.15476, 5);
  });
});

describe('normalizeDraft', () => {
  it('turns a record holding only a name into a full draft', () => {
    const d = normalizeDraft({ name: '访谈' });
    const fresh = newDraft('访谈');
    expect({ ...d, id: '', createdAt: 0, updatedAt: 0 }).toEqual({ ...fresh, id: '', createdAt: 0, updatedAt: 0 });
    expect(d.ratio).toBe('16:9');
    expect(d.coverIntro).toBe(true);
    expect(d.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(d.cover).toBeUndefined();
  });

  it.each([
    ['no name', {}],
    ['a name that is not text', { name: null }],
    ['no record at all', null],
  ])('names a draft with %s "未命名"', (_, stored) => {
    expect(normalizeDraft(stored).name).toBe('未命名');
  });

  it('overlays partial style, export and track records on their defaults', () => {
    const d = normalizeDraft({
      name: 'x',
      subtitleStyle: { color: '#FFFFFF' },
      export: { res: 1080 },
      trackSolo: { audio: true },
    });
    expect(d.subtitleStyle).toEqual({ ...DEFAULT_SUBTITLE_STYLE, color: '#FFFFFF' });
    expect(d.export).toEqual({ ...DEFAULT_EXPORT, res: 1080 });
    expect(d.trackSolo).toEqual({ visual: false, audio: true });
    expect(d.trackLock).toEqual({ text: false, cue: false, visual: false, audio: false });
  });

  it('keeps stored identity and times, and gives only id-less cues new ids', () => {
    const stored = {
      id: 'keep',
      createdAt: 5,
      updatedAt: 9,
      cues: [
        { start: 0, end: 1, text: 'a' },
        { id: 'c2', start: 1, end: 2, text: 'b' },
        { id: '', start: 2, end: 3, text: 'c' },
      ],
    };
    const d = normalizeDraft(stored);
    expect([d.id, d.createdAt, d.updatedAt]).toEqual(['keep', 5, 9]);
    const [c1, c2, c3] = d.cues;
    expect(c2).toEqual({ id: 'c2', start: 1, end: 2, text: 'b' });
    expect(c1!.id).toBeTruthy();
    expect(c3!.id).toBeTruthy();
    expect(c1!.id).not.toBe(c3!.id);
    expect(Object.keys(c1!)).toEqual(['id', 'start', 'end', 'text']);
    expect(stored.cues[0]).not.toHaveProperty('id');
  });

  it('carries clips, materials and text styles as stored', () => {
    const texts = [{ id: 't', text: 'hi', start: 0, duration: 1, style: { color: '#123456' } }];
    const materials = [{ id: 'm', kind: 'video', extra: true }];
    const d = normalizeDraft({ texts, materials, visual: [{ start: 3 }] });
    expect(d.texts).toEqual(texts);
    expect(d.materials).toEqual(materials);
    expect(d.visual).toEqual([{ start: 3 }]);
  });
});

describe('draft.json text', () => {
  it('keeps unknown fields, their values and every double through a load and a save', () => {
    const stored = {
      schema: 1,
      name: 'n',
      futureField: { nested: [1, 'two', null] },
      cues: [{ id: 'a', start: 0.1 + 0.2, end: 1 / 3, text: '甲', mood: 'calm' }],
      subtitleStyle: { fontSizeRel: 52 / 720, y: -318 / 360, glow: 2 },
      export: { res: 1080, preset: 'slow' },
      materials: [{ id: 'm', duration: 123.456789012345678, size: 2 ** 53 - 1 }],
      coverPng: 'abc',
    };
    const text = draftJson(normalizeDraft(JSON.parse(JSON.stringify(stored))));
    const reread = JSON.parse(text);
    expect(reread.futureField).toEqual(stored.futureField);
    expect(reread.coverPng).toBe('abc');
    expect(reread.cues[0]).toEqual(stored.cues[0]);
    expect(reread.subtitleStyle.fontSizeRel).toBe(52 / 720);
    expect(reread.subtitleStyle.glow).toBe(2);
    expect(reread.export.preset).toBe('slow');
    expect(reread.materials[0]).toEqual(stored.materials[0]);
    // A second pass changes nothing: the text is stable.
    expect(draftJson(normalizeDraft(reread))).toBe(text);
  });

  it('is compact, in record order, with unknown fields after the known ones', () => {
    const text = draftJson(normalizeDraft({ zeta: 1, name: 'n', id: 'i', createdAt: 1, updatedAt: 2 }));
    expect(text).not.toMatch(/\n|": |, "/);
    expect(text.startsWith('{"schema":1,"id":"i","name":"n","createdAt":1,"updatedAt":2,"ratio":"16:9"')).toBe(true);
    expect(text.endsWith(',"zeta":1}')).toBe(true);
    expect(text).not.toContain('"cover"');
  });
});
