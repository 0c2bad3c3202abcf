import { describe, expect, it } from 'vitest';
import { newDraft } from '../model';
import { CHANGE_STEPS, ViewRegistry, type ChangeStep, type EditorView } from './views';

// A view that writes "<name>.<hook>:<kind>" into a shared log for the hooks it implements.
function logging(log: string[], name: string, hooks: readonly ChangeStep[]): EditorView {
  const view: Record<string, unknown> = { name };
  for (const hook of hooks) view[hook] = (kind: string) => log.push(`${name}.${hook}:${kind}`);
  return view as unknown as EditorView;
}

describe('editor views', () => {
  it('a change reaches the views step by step, in the fixed order, whatever order they registered in', () => {
    const log: string[] = [];
    const views = new ViewRegistry();
    // Registered backwards on purpose: the frame last, the cover first only by its step.
    views.register(logging(log, 'frame', ['buttons', 'count', 'title']));
    views.register(logging(log, 'timeline', ['timeline', 'lists']));
    views.register(logging(log, 'stage', ['stage']));
    views.register(logging(log, 'inspector', ['inspector']));
    views.register(logging(log, 'cues', ['lists']));
    views.register(logging(log, 'cover', ['cover']));
    views.change('edit');
    expect(log).toEqual([
      'cover.cover:edit',
      'timeline.lists:edit',
      'cues.lists:edit',
      'inspector.inspector:edit',
      'stage.stage:edit',
      'timeline.timeline:edit',
      'frame.buttons:edit',
      'frame.count:edit',
      'frame.title:edit',
    ]);
    expect(CHANGE_STEPS).toEqual(['cover', 'lists', 'inspector', 'stage', 'timeline', 'buttons', 'count', 'title']);
  });

  it('an unsubscribed view is not called; the others still are', () => {
    const log: string[] = [];
    const views = new ViewRegistry();
    const offCues = views.register(logging(log, 'cues', ['lists']));
    views.register(logging(log, 'stage', ['stage']));
    offCues();
    offCues();
    views.change('undo');
    expect(log).toEqual(['stage.stage:undo']);
    // Once removed, the name is free again.
    views.register(logging(log, 'cues', ['lists']));
    views.change('load');
    expect(log).toEqual(['stage.stage:undo', 'cues.lists:load', 'stage.stage:load']);
  });

  it('a view that unsubscribes during a change does not stop the others', () => {
    const log: string[] = [];
    const views = new ViewRegistry();
    const off = views.register({ name: 'once', lists: () => (log.push('once'), off()) });
    views.register(logging(log, 'cues', ['lists']));
    views.change('structure');
    views.change('structure');
    expect(log).toEqual(['once', 'cues.lists:structure', 'cues.lists:structure']);
  });

  it('refuses a view registered twice, by object or by name, and a second playhead', () => {
    const views = new ViewRegistry();
    const cues = logging([], 'cues', ['lists']);
    views.register(cues);
    expect(() => views.register(cues)).toThrow('editor view "cues" is registered twice');
    expect(() => views.register({ name: 'cues' })).toThrow('editor view "cues" is registered twice');
    views.register({ name: 'player', playhead: () => 12 });
    expect(() => views.register({ name: 'other', playhead: () => 0 })).toThrow(
      /"other" answers the playhead, but "player"/,
    );
    expect(views.playhead()).toBe(12);
  });

  it('asks every view about full screen and the back gesture, and tells each about the page moments', () => {
    const views = new ViewRegistry();
    const seen: string[] = [];
    expect(views.isFullscreen()).toBe(false);
    expect(views.collapse()).toBe(false);
    expect(views.playhead()).toBe(0);
    views.register({ name: 'a', collapse: () => false, afterLoad: (d) => seen.push(`a ${d.name}`) });
    views.register({
      name: 'b',
      isFullscreen: () => true,
      collapse: () => true,
      beforeLeave: () => seen.push('b leave'),
    });
    expect(views.isFullscreen()).toBe(true);
    expect(views.collapse()).toBe(true);
    views.notify('afterLoad', newDraft('甲'));
    views.notify('beforeLeave');
    views.notify('layout');
    expect(seen).toEqual(['a 甲', 'b leave']);
  });
});
