import type { commandBindings, JsonValue, KorimelError, Result, SseFrame } from "../bindings";
import { Channel } from "../lib/bridge";
import { parseRun, parseSessionHistory } from "../lib/contracts/run";
import type { FollowIo } from "../lib/runs/follower";

type RunCommands = Pick<typeof commandBindings, "apiStreamRunEvents" | "apiCancelStream" | "apiRequest">;

export interface LiveIoDeps {
  commands: RunCommands;
  // The client's result unwrapping: the value, or a thrown error carrying the command's kind.
  unwrap<T>(result: Result<T, KorimelError>): T;
}

const runPath = (runId: string) => `/v1/runs/${encodeURIComponent(runId)}`;
const historyPath = (sessionId: string) => `/v1/sessions/${encodeURIComponent(sessionId)}/history?limit=100`;

// Following's I/O through the native commands: a run's stream over a channel, its
// cancellation, and the run and history requests of the service proxy.
export function liveFollowIo({ commands, unwrap }: LiveIoDeps): FollowIo {
  const get = async (path: string): Promise<JsonValue> => unwrap(await commands.apiRequest("GET", path, null));
  return {
    async openStream({ streamId, runId, lastEventId, onFrame }) {
      // The command answers once its last frame was delivered, so the channel ends with it: an
      // open one would hold its handler (and a replayed run's frames) for the page's lifetime.
      // A stopped follower's stream ends the same way, by its cancellation.
      const channel = new Channel<SseFrame>(onFrame);
      try {
        return unwrap(await commands.apiStreamRunEvents(streamId, runId, lastEventId, channel));
      } finally {
        channel.close();
      }
    },
    cancelStream: (streamId) => commands.apiCancelStream(streamId),
    getRun: async (runId) => parseRun(await get(runPath(runId))),
    getHistory: async (sessionId) => parseSessionHistory(await get(historyPath(sessionId))),
  };
}
