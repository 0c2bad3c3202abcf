// The stretch worker's script (bundled on its own as assets/stretch-worker.js).
import { answer, type StretchRequest } from './stretch-thread';

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<StretchRequest>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
};

scope.onmessage = (e) => {
  const { reply, transfer } = answer(e.data);
  scope.postMessage(reply, transfer);
};
