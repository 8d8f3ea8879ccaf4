import { KorimelApiError, isTransientError } from "./errors";

// Pauses before the second and third attempt.
export const ANSWER_RETRY_DELAYS_MS = [1000, 3000] as const;

// Sends the artist's answer to a question the service asked. The answer names its question, so
// the service takes it at most once: it is sent again only after a failure that leaves open
// whether it arrived (no connection, a gateway's 502 to 504) or that says it was not taken (429).
// A 409 after an attempt that may have arrived means that attempt was taken. Any other failure
// is final.
export async function sendAnswer(send: () => Promise<void>, wait: (ms: number) => Promise<void>): Promise<void> {
  let mayHaveArrived = false;
  for (let attempt = 0; ; attempt += 1) {
    try {
      await send();
      return;
    } catch (error) {
      const status = error instanceof KorimelApiError ? error.status : null;
      if (mayHaveArrived && status === 409) return;
      const unclear = isTransientError(error);
      if ((!unclear && status !== 429) || attempt >= ANSWER_RETRY_DELAYS_MS.length) throw error;
      mayHaveArrived ||= unclear;
      await wait(ANSWER_RETRY_DELAYS_MS[attempt]);
    }
  }
}
