// Plugs the inspector into the editor: it redraws after every change of the draft (leaving a
// field being typed in alone for "edit" changes) and whenever the selection changes.
import { selection, store } from '../editor/frame';
import { editorViews } from '../editor/views';
import { wirePopoverDismiss } from './controls';
import { Inspector } from './panel';

export function wireInspector(): () => void {
  const panel = document.getElementById('inspector');
  let measure: CanvasRenderingContext2D | null = null;
  const inspector = new Inspector({
    store,
    selection: () => selection.current,
    playhead: () => editorViews.playhead(),
    measure: () => (measure ??= document.createElement('canvas').getContext('2d')),
  });
  if (panel) inspector.attach(panel);
  wirePopoverDismiss(document);
  const offSelection = selection.on(() => inspector.refresh(true));
  const offView = editorViews.register({
    name: 'inspector',
    inspector: (kind) => inspector.refresh(kind !== 'edit'),
  });
  return () => {
    offSelection();
    offView();
  };
}
