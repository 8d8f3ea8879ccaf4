import { afterEach, beforeAll, describe, expect, it } from "vitest";
import type { KorimelError } from "../bindings";
import { z } from "zod";
import { commands } from "./commands";
import { i18next, initI18n } from "./i18n";
import { ApiContractError, KorimelApiError, errorText, isTransientError, parseContract, unwrapResult } from "./errors";

// A stand-in for the bridge the program installs: each call settles as the test says.
function installBridge(settle: (cmd: string) => Promise<unknown>) {
  (globalThis as Record<string, unknown>).__KORIMEL_IPC__ = {
    window: "main",
    invoke: (cmd: string) => settle(cmd),
    listen: () => () => {},
    openChannel: () => 1,
    closeChannel: () => {},
  };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__KORIMEL_IPC__;
});

const serviceError: KorimelError = {
  kind: "conflict",
  message: "A run is active.",
  status: 409,
  code: "RUN_ACTIVE",
  details: ["run r1"],
};

describe("the command convention", () => {
  it("answers a command's own error as a result, and rethrows a failure of the bridge", async () => {
    installBridge(() => Promise.reject(serviceError));
    expect(await commands.authLogout()).toEqual({ status: "error", error: serviceError });

    installBridge(() => Promise.reject(new Error("refused by the grants")));
    await expect(commands.authLogout()).rejects.toThrow("refused by the grants");
  });

  it("lets a raw command reject with its failure", async () => {
    installBridge(() => Promise.reject("executor state is missing"));
    await expect(commands.executorStatus()).rejects.toBe("executor state is missing");
  });

  it("turns an error result into a KorimelApiError carrying all five fields", () => {
    const thrown = (() => {
      try {
        unwrapResult({ status: "error", error: serviceError });
      } catch (e) {
        return e;
      }
    })();
    expect(thrown).toBeInstanceOf(KorimelApiError);
    expect(thrown).toMatchObject({ name: "KorimelApiError", ...serviceError });
    expect(unwrapResult({ status: "ok", data: 7 })).toBe(7);
  });
});

describe("parseContract", () => {
  const schema = z.object({ id: z.string().min(1), nested: z.object({ n: z.number() }), tags: z.array(z.string()) });

  it.each([
    [{ id: "a", nested: { n: 1 }, tags: [] }, null],
    [[1], "The API returned an unexpected session ((root))."],
    [
      { id: "", nested: { n: "x" }, tags: [1], extra: 2 },
      "The API returned an unexpected session (id, nested.n, tags.0).",
    ],
    [{ nested: {}, tags: "x", more: 1 }, "The API returned an unexpected session (id, nested.n, tags)."],
  ])("%j", (payload, message) => {
    if (message === null) {
      expect(parseContract(schema, payload, "session")).toEqual(payload);
      return;
    }
    expect(() => parseContract(schema, payload, "session")).toThrow(new ApiContractError(message));
  });

  it("names only the first three failing paths", () => {
    const four = z.object({ a: z.string(), b: z.string(), c: z.string(), d: z.string() });
    expect(() => parseContract(four, {}, "run")).toThrow("The API returned an unexpected run (a, b, c).");
  });
});

describe("errorText and isTransientError", () => {
  beforeAll(() => initI18n("en"));
  const generic = () => i18next.t("ko.errors.generic");

  it.each([
    [new KorimelApiError("Wrong code.", "validation"), "Wrong code."],
    [new KorimelApiError("", "http", 500), generic],
    [new KorimelApiError("   ", "http", 500), generic],
    [new Error("disk full"), "disk full"],
    [new Error(""), generic],
    ["a bare text", generic],
    [null, generic],
  ])("errorText(%o)", (error, text) => {
    expect(errorText(error)).toBe(typeof text === "function" ? text() : text);
  });

  it.each([
    [new KorimelApiError("offline", "network"), true],
    [new KorimelApiError("bad gateway", "http", 502), true],
    [new KorimelApiError("unavailable", "http", 503), true],
    [new KorimelApiError("timeout", "http", 504), true],
    [new KorimelApiError("server", "http", 500), false],
    [new KorimelApiError("nope", "unauthorized", 401), false],
    [Object.assign(new Error("x"), { status: 503 }), false],
  ])("isTransientError(%o) is %s", (error, transient) => {
    expect(isTransientError(error)).toBe(transient);
  });
});
