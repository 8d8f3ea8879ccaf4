import { describe, expect, it } from "vitest";
import {
  assetFacts,
  formatDownloadSize,
  libraryCardParts,
  libraryStatus,
  libraryTitle,
  providerList,
  savedDirectory,
} from "./library";
import { libraryAsset as asset } from "../lib/runs/test-frames";
import type { LibraryAssetsItem } from "../lib/runs/types";

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);

const item = (more: Partial<LibraryAssetsItem>): LibraryAssetsItem => ({
  kind: "library_assets",
  id: "r1:library:0",
  runId: "r1",
  createdAt: "2026-01-01T00:00:00Z",
  query: "barrel",
  chosen: null,
  candidates: [],
  used: null,
  ...more,
});

describe("download sizes", () => {
  it.each([
    [0, "en", "0 B"],
    [999, "en", "999 B"],
    [1000, "en", "1 KB"],
    [1250, "en", "1.3 KB"],
    [99_940, "en", "99.9 KB"],
    [100_400, "en", "100 KB"],
    [8_400_000, "en", "8.4 MB"],
    [21_500_000, "fr", "21,5 MB"],
    [3_200_000_000_000, "en", "3,200 GB"],
  ])("%i bytes in %s read %s", (bytes, language, text) => {
    expect(formatDownloadSize(bytes, language)).toBe(text);
  });
});

describe("asset facts", () => {
  it("lists provider, licence, size, polygons and download in order, numbers isolated left to right", () => {
    const facts = assetFacts(
      asset("a", { sizeM: [0.58, 0.5, 1.234], polygons: 5120, downloadBytes: 8_400_000 }),
      t,
      "en",
    );
    expect(facts).toEqual([
      { text: `ko.library.from {"provider":"\u2068Haven\u2069"}` },
      { text: "CC0", title: "ko.library.cc0" },
      { text: "\u20660.58 × 0.5 × 1.23 m\u2069" },
      { text: `ko.library.polygons {"formatted":"5,120"}` },
      { text: "\u20668.4 MB\u2069" },
    ]);
  });

  it("keeps another licence as it is and leaves out what is unknown", () => {
    expect(assetFacts(asset("a", { licence: "CC-BY-4.0" }), t, "en").map((f) => f.text)).toEqual([
      `ko.library.from {"provider":"\u2068Haven\u2069"}`,
      "CC-BY-4.0",
    ]);
  });

  it("joins providers as the language does", () => {
    expect(providerList(["A", "B", "C"], "en")).toBe("A, B, and C");
    expect(providerList(["A", "B"], "fr")).toBe("A et B");
  });
});

describe("the ready-made assets card", () => {
  const [a, b, c] = [asset("a"), asset("b", { kind: "hdri" }), asset("c")];
  it.each([
    // the item, shown, others, status, title
    ["only candidates", item({ candidates: [b, c] }), null, ["b", "c"], null, "ko.library.title.hdri"],
    [
      "one picked",
      item({ candidates: [a, b, c], chosen: "b" }),
      "b",
      ["a", "c"],
      "ko.library.status.picked",
      "ko.library.title.hdri",
    ],
    ["a pick that is not listed", item({ candidates: [a], chosen: "zz" }), null, ["a"], null, "ko.library.title.model"],
    [
      "brought into an app",
      item({ candidates: [a, c], chosen: "a", used: { asset: a, application: "blender", directory: null } }),
      "a",
      ["c"],
      `ko.library.status.used {"app":"Blender"}`,
      "ko.library.title.model",
    ],
    [
      "brought in without a card of candidates",
      item({ used: { asset: b, application: null, directory: "/p/x" } }),
      "b",
      [],
      "ko.library.status.usedHere",
      "ko.library.title.hdri",
    ],
    ["nothing found", item({}), null, [], null, "ko.library.title.model"],
    ["no query", item({ query: "", candidates: [b] }), null, ["b"], null, "ko.library.title.plain"],
  ])("%s", (_what, card, shown, others, status, title) => {
    const parts = libraryCardParts(card);
    expect(parts.shown?.id ?? null).toBe(shown);
    expect(parts.others.map((o) => o.id)).toEqual(others);
    expect(libraryStatus(card, (id) => id[0].toUpperCase() + id.slice(1), t)).toBe(status);
    expect(libraryTitle(card, parts.shown, t).split(" ")[0]).toBe(title);
  });

  it.each([
    ["/home/me/Shot/assets/barrel", "/home/me/Shot", "assets/barrel"],
    ["/home/me/Shot/assets/barrel", "/home/me/Shot//", "assets/barrel"],
    ["/home/me/Shot2/assets", "/home/me/Shot", "/home/me/Shot2/assets"],
    ["/home/me/Shot", "/home/me/Shot", "/home/me/Shot"],
    ["/elsewhere/assets", null, "/elsewhere/assets"],
  ])("%s in the folder %s is saved in %s", (directory, folder, shown) => {
    expect(savedDirectory(directory, folder)).toBe(shown);
  });
});
