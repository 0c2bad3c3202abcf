import { invoke } from '../../host';

export function md5Of(path: string): Promise<string> {
  return invoke('file_md5', { path });
}
