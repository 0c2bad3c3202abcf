// The one way the model reaches the host: boot hands over the page bridge's `invoke`.
export type Invoke = <T>(name: string, args?: object) => Promise<T>;

let bound: Invoke | null = null;

export function setInvoke(fn: Invoke | null): void {
  bound = fn;
}

export function invoke<T>(name: string, args?: object): Promise<T> {
  if (!bound) return Promise.reject(new Error(`host bridge not set up (${name})`));
  return bound<T>(name, args);
}
