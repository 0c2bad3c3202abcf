// Canvases the timeline draws on before copying: its scene layers and kept parts of a scene.

/**
 * A canvas outside the page has no style to inherit: no language, which the generic faces
 * (sans-serif) and the choice of Han glyphs follow, and WebKit measures its text otherwise.
 * Hidden in the page, it draws text as the timeline's own canvas does.
 */
export function hiddenCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.hidden = true;
  document.body.appendChild(canvas);
  canvas.width = width;
  canvas.height = height;
  return canvas;
}
