// The location chooser over the current space's folders: where to move works and folders, and
// which folder an upload goes to.
import { chooseLocation, inputDialog, type LocationChoice } from '../../shell';
import * as api from '../endpoints';
import { errorText } from '../errors';
import { descendants } from '../works-model';
import { cloud, loadCurrentSpace } from './state';

export const RECENT_CLOUD_KEY = 'kvcut.recent.cloud';

export interface CloudLocationRequest {
  title: string;
  okLabel: string;
  start: string | null;
  /** Folders being moved: they and everything below them cannot be the target. */
  moving?: readonly string[];
}

/** The choice, or nothing when cancelled or when no space can be loaded. */
export async function chooseCloudLocation(
  req: CloudLocationRequest,
  refresh: () => Promise<void>,
): Promise<LocationChoice> {
  if (!cloud.current) await refresh();
  const space = cloud.current;
  if (!space) return undefined;
  const folders = () => cloud.current?.folders ?? [];
  const ban = new Set<string>();
  for (const id of req.moving ?? []) for (const d of descendants(folders(), id)) ban.add(d);
  const choice = await chooseLocation({
    title: req.title,
    okLabel: req.okLabel,
    root: ['云空间', space.name],
    folders,
    initial: req.start,
    ban,
    recentKey: RECENT_CLOUD_KEY,
    prompt: inputDialog,
    mkdir: async (name, parent) => {
      try {
        await api.createFolder(space.id, name, parent);
        await loadCurrentSpace();
        return undefined;
      } catch (err) {
        return errorText(err);
      }
    },
  });
  await refresh();
  return choice;
}
