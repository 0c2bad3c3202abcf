// Shared by the page-code benchmarks: medians, printed with the fastest round as the cost without
// contention (the machine is shared), and as a ratio against the target.
export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

export function report(name: string, times: number[], target: number): void {
  const ms = median(times);
  const best = Math.min(...times);
  console.log(
    `${name}: median ${ms.toFixed(3)} ms (fastest ${best.toFixed(3)} ms), target ${target} ms, ratio ${(ms / target).toFixed(3)}`,
  );
}
