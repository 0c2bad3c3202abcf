// The cloud API called straight from a test, as a signed-in user: to set up works and folders the
// page then shows, and to read back what the page did.
import type { Cloud } from './cloud';

export interface CloudUser {
  call<T = Record<string, unknown>>(method: string, path: string, body?: unknown): Promise<T>;
  /** The id of the user's space with this name. */
  spaceId(name: string): Promise<string>;
  /** A work registered in the folder, with `versions` versions committed (0: still uploading). */
  work(sid: string, name: string, folderId: string | null, versions?: number): Promise<string>;
  folder(sid: string, name: string, parentId?: string | null): Promise<string>;
  space(sid: string): Promise<{ folders: Array<Record<string, unknown>>; works: Array<Record<string, unknown>> }>;
}

export function cloudUser(cloud: Cloud, token: string): CloudUser {
  const call = async <T>(method: string, path: string, body?: unknown): Promise<T> => {
    const res = await fetch(`${cloud.api}${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, ...(body ? { 'Content-Type': 'application/json' } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
    const answer = (await res.json().catch(() => ({}))) as T;
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(answer)}`);
    return answer;
  };
  const record = (o: Record<string, unknown>, key: string) => (o[key] ?? o) as Record<string, unknown>;
  return {
    call,
    async spaceId(name) {
      const { spaces } = await call<{ spaces: Array<{ id: string; name: string }> }>('GET', '/spaces');
      const s = spaces.find((x) => x.name === name);
      if (!s) throw new Error(`no space ${name}`);
      return s.id;
    },
    async work(sid, name, folderId, versions = 1) {
      const id = record(await call('POST', `/spaces/${sid}/works`, { name, folderId }), 'work').id as string;
      for (let v = 0; v < versions; v++) {
        await call('POST', `/spaces/${sid}/works/${id}/versions`, { baseVersion: v, draft: { name }, media: [] });
      }
      return id;
    },
    async folder(sid, name, parentId = null) {
      return record(await call('POST', `/spaces/${sid}/folders`, { name, parentId }), 'folder').id as string;
    },
    space: (sid) => call('GET', `/spaces/${sid}`),
  };
}
