import { describe, expect, it } from "vitest";
import { KorimelApiError } from "../lib/errors";
import { errorLineKey } from "./error-line";

const api = (kind: ConstructorParameters<typeof KorimelApiError>[1], message = "x", status: number | null = null) =>
  new KorimelApiError(message, kind, status);

describe("the sign-in screen's error line, in its order", () => {
  it.each([
    [api("network", "The code has expired."), "ko.auth.errors.network"],
    [api("unauthorized", "Too many sessions"), "ko.auth.errors.credentials"],
    [api("rate_limited", "Too many attempts. Ask for a new code."), "ko.auth.errors.rateLimited"],
    [api("validation", "The code has EXPIRED. Ask for a new one.", 410), "ko.auth.errors.codeExpired"],
    [api("http", "Too Many wrong tries", 429), "ko.auth.errors.codeExpired"],
    [api("not_found", "That code has expired."), "ko.auth.errors.codeExpired"],
    [api("not_found", "That code is not right.", 404), "ko.auth.errors.codeInvalid"],
    [new Error("registration expired"), "ko.auth.errors.codeExpired"],
    [api("http", "Internal error", 500), null],
    [new Error("bridge down"), null],
  ])("%o", (error, key) => {
    expect(errorLineKey(error)).toBe(key);
  });
});
