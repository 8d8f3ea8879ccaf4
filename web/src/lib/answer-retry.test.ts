import { describe, expect, it, vi } from "vitest";
import { ANSWER_RETRY_DELAYS_MS, sendAnswer } from "./answer-retry";
import { KorimelApiError } from "./errors";

const network = new KorimelApiError("offline", "network");
const status = (code: number) => new KorimelApiError(`status ${code}`, code === 429 ? "rate_limited" : "http", code);

describe("sending an answer", () => {
  it.each([
    // failures before the outcome (null: the attempt succeeds), outcome, attempts
    ["taken at once", [null], "sent", 1],
    ["a refusal is final", [status(400)], status(400), 1],
    ["a gone question is final", [status(409)], status(409), 1],
    ["not found is final", [status(404)], status(404), 1],
    ["a server fault may have applied it", [status(500)], status(500), 1],
    ["no connection, then taken", [network, null], "sent", 2],
    ["a gateway, then taken", [status(503), null], "sent", 2],
    ["an unclear failure, then 409: the first one was taken", [network, status(409)], "sent", 2],
    [
      "too many requests says nothing arrived: a 409 after it is the question's",
      [status(429), status(409)],
      status(409),
      2,
    ],
    ["gives up after three attempts", [network, network, network], network, 3],
  ])("%s", async (_what, failures, outcome, attempts) => {
    const send = vi.fn(async () => {
      const failure = failures[send.mock.calls.length - 1];
      if (failure) throw failure;
    });
    const wait = vi.fn((ms: number) => Promise.resolve(void ms));
    const result = sendAnswer(send, wait).then(() => "sent");
    if (outcome === "sent") await expect(result).resolves.toBe("sent");
    else await expect(result).rejects.toMatchObject({ message: (outcome as Error).message });
    expect(send).toHaveBeenCalledTimes(attempts);
    expect(wait.mock.calls.map(([ms]) => ms)).toEqual(ANSWER_RETRY_DELAYS_MS.slice(0, attempts - 1));
  });
});
