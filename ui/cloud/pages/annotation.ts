// The small tags that tie the two lists together: the cloud column of a linked local draft and the
// transfer tag of a cloud work.
import type { DraftEntry } from '../../model';
import { annotation, workTag, type Tag } from '../flows-model';
import { locallyModified } from '../transfer/link';
import { transferQueue } from '../transfer/queue';
import type { Work } from '../types';
import { el } from './dom';
import { tagElement } from './works-view';
import { linkedDraftOf, spaceView } from './flows';
import { cloud } from './state';

/** The cloud column of a local draft row; nothing for an unlinked draft. */
export function cloudAnnotation(entry: DraftEntry): Node | null {
  const link = entry.cloud;
  if (!link) return null;
  const local = { busy: transferQueue.busy(link.workId), modified: locallyModified(entry) };
  const current = cloud.current ? spaceView(cloud.current) : null;
  const a = annotation(link, local, current, cloud.spaces);
  const box = el('span', 'cloud-note');
  if (a.tag) box.appendChild(tagElement(a.tag));
  const where = el('span', 'cloud-where muted', `☁︎ ${a.location}`);
  where.title = '对应云空间的作品';
  box.appendChild(where);
  return box;
}

/** The transfer tag of a committed cloud work. */
export function transferTag(work: Work): Tag | null {
  const local = linkedDraftOf(work.id);
  return workTag(work, {
    busy: transferQueue.busy(work.id),
    link: local?.cloud ?? null,
    modified: local ? locallyModified(local) : false,
  });
}
