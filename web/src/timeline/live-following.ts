import { commands } from "../lib/commands";
import { unwrapResult } from "../lib/errors";
import { i18next } from "../lib/i18n";
import { RunFollowing } from "../lib/runs/follower";
import { liveFollowIo } from "./live-io";
import { TIMELINE_TEXT_KEYS, type TimelineTexts } from "../lib/runs/types";

// Read when an event is applied, so texts written into a timeline follow the chosen language
// (the demo back-end writes its timelines with them too).
export const liveTexts = Object.defineProperties(
  {},
  Object.fromEntries(
    Object.entries(TIMELINE_TEXT_KEYS).map(([name, key]) => [name, { get: () => i18next.t(key), enumerable: true }]),
  ),
) as TimelineTexts;

// The program's run following: the native commands, the page's language and the console.
export function createLiveFollowing(): RunFollowing {
  return new RunFollowing({
    ...liveFollowIo({ commands, unwrap: unwrapResult }),
    texts: liveTexts,
    log: {
      debug: (message, ...details) => console.debug(message, ...details),
      warn: (message, ...details) => console.warn(message, ...details),
    },
  });
}
