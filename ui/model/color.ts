// "#RRGGBB" (or "#RGB") with an opacity, as a CSS colour. Text that is no hex colour draws black.
export function colorWithOpacity(color: string, opacity: number): string {
  let hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(color.trim())?.[1] ?? '000000';
  if (hex.length === 3) hex = hex.replace(/./g, '$&$&');
  const channel = (i: number): number => parseInt(hex.slice(i, i + 2), 16);
  const alpha = Math.min(1, Math.max(0, Number.isFinite(opacity) ? opacity : 1));
  return `rgba(${channel(0)}, ${channel(2)}, ${channel(4)}, ${alpha})`;
}
