import { describe, expect, it } from "vitest";
import { formatClock, formatDate, formatDateTime, formatEuros, formatRelativeTime, secondsUntil } from "./format";
import { computerName } from "./host";

const now = Date.parse("2026-03-10T12:00:00Z");
const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();

describe("formatRelativeTime", () => {
  it.each([
    [ago(10), "en", "this minute"],
    [ago(59.999), "en", "this minute"],
    [ago(60), "en", "1 min. ago"],
    [ago(3599), "en", "59 min. ago"],
    [ago(2 * 3600 + 50 * 60), "en", "2 hr. ago"],
    [ago(86_400), "en", "yesterday"],
    [ago(6 * 86_400), "en", "6 days ago"],
    [ago(13 * 86_400), "en", "last wk."],
    [ago(604_800 * 2), "en", "2 wk. ago"],
    [ago(2_592_000 * 3), "en", "3 mo. ago"],
    [ago(31_536_000), "en", "last yr."],
    [ago(31_536_000 * 2), "en", "2 yr. ago"],
    [new Date(now + 3 * 3600 * 1000).toISOString(), "en", "in 3 hr."],
    [ago(86_400 * 3), "fr", "il y a 3\u00a0j"],
    ["not a date", "en", ""],
  ])("%s in %s", (value, language, text) => {
    expect(formatRelativeTime(value, language, now)).toBe(text);
  });
});

describe("dates, money and clocks", () => {
  it.each([
    [formatDate("2026-03-10T12:00:00Z", "en"), "Mar 10, 2026"],
    [formatDate("garbage", "en"), ""],
    [formatDateTime("garbage", "fr"), ""],
    [formatEuros("12.5", "en"), "€12.50"],
    [formatEuros("-3", "fr"), "-3,00\u00a0€"],
    [formatClock(0), "0:00"],
    [formatClock(65), "1:05"],
    [formatClock(600.9), "10:00"],
    [secondsUntil(new Date(now + 1500).toISOString(), now), 2],
    [secondsUntil(ago(30), now), 0],
    [secondsUntil("garbage", now), 0],
  ])("%s", (got, want) => {
    expect(got).toBe(want);
  });

  it("formats a date and time with weekday, day, month, hour and minute", () => {
    const text = formatDateTime("2026-03-10T12:05:00", "en");
    expect(text).toMatch(/Tue/);
    expect(text).toMatch(/12:05/);
  });
});

describe("computerName", () => {
  it.each([
    ["studio-7.local", "studio-7"],
    ["render.local.lan", "render.local.lan"],
    ["", "Korimel desktop"],
    [".local", "Korimel desktop"],
  ])("%j is %j", async (host, name) => {
    expect(await computerName(async () => host)).toBe(name);
  });

  it("falls back when the host name cannot be read", async () => {
    expect(await computerName(() => Promise.reject(new Error("no")))).toBe("Korimel desktop");
  });
});
