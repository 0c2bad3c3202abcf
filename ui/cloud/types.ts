// The cloud records as the client reads them. Extra keys from the service are kept and ignored.
import type { MemberRef } from './format';

export interface Plan {
  name?: string;
  maxSharedSpaces?: number;
  quota?: number;
  maxMembers?: number;
}

export interface User {
  id: string;
  nickname: string | null;
  phone?: string;
  plan?: Plan;
  [key: string]: unknown;
}

/** The login answer kept whole, with later changes applied. */
export interface AuthState {
  token: string;
  user: User;
  [key: string]: unknown;
}

export type Time = string | number;

export interface SpaceSummary {
  id: string;
  name: string;
  kind: string;
  role: string;
  enabled: boolean;
  deletedAt?: Time | null;
  [key: string]: unknown;
}

export interface SpaceDetail extends SpaceSummary {
  quota?: number;
  used?: number;
  members?: number;
  maxMembers?: number;
  owner?: MemberRef | null;
  plan?: string;
}

export interface Folder {
  id: string;
  name: string;
  parentId: string | null;
  updatedAt?: Time;
  [key: string]: unknown;
}

export interface Work {
  id: string;
  name: string;
  folderId: string | null;
  version: number;
  size?: number;
  updatedAt?: Time;
  updatedBy?: MemberRef | null;
  deletedAt?: Time | null;
  [key: string]: unknown;
}

/** The current space: the detail merged with its folders and works. */
export interface CurrentSpace extends SpaceDetail {
  folders: Folder[];
  works: Work[];
}

export interface Member {
  id: string;
  name: string | null;
  tail: string;
  owner: boolean;
  joinedAt?: Time;
  [key: string]: unknown;
}

export interface Invite {
  code: string;
  url: string;
  expiresAt: Time | null;
  uses: number;
  [key: string]: unknown;
}

export interface InvitePreview {
  space: { id: string; name: string; owner?: MemberRef | null; members: number; maxMembers: number };
  joined: boolean;
  expiresAt: Time | null;
}

export interface OwnedSpaceFate {
  kind: string;
  name: string;
  action: string;
  to?: MemberRef | null;
}

export interface DeletionPreview {
  owned: OwnedSpaceFate[];
  joined: string[];
}

export interface UploadItem {
  md5: string;
  ext: string;
  size: number;
}

export interface UploadAddress {
  name: string;
  exists: boolean;
  url?: string;
  headers?: Record<string, string>;
}

export interface CommitResult {
  id: string;
  version: number;
  folderId: string | null;
  [key: string]: unknown;
}

export interface DownloadManifest {
  work: Work;
  version: number;
  draft: string;
  media: Array<{ name: string; size: number; url: string }>;
}

/** Invitation lifetimes offered: days, or null for no expiry. */
export type InviteDays = 1 | 7 | 30 | null;
