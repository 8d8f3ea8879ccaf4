import { describe, expect, it } from "vitest";
import { parseLibraryAsset } from "./library-asset";

const raw = {
  id: "ph:barrel",
  provider: "ph",
  provider_name: "Haven",
  name: "Barrel",
  kind: "model",
  licence: "CC0-1.0",
};

describe("library assets", () => {
  it.each([
    // source_url, the page offered
    ["https://example.test/a/barrel", "https://example.test/a/barrel"],
    ["HTTP://example.test/a", "HTTP://example.test/a"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["ftp://example.test/a", null],
    [" https://example.test/a", null],
    ["", null],
    [null, null],
  ])("a source URL of %j links to %j", (url, shown) => {
    expect(parseLibraryAsset({ ...raw, source_url: url })?.sourceUrl).toBe(shown);
  });

  it.each([
    ["an id too short", { id: "ab" }],
    ["an unknown kind", { kind: "texture" }],
    ["no provider name", { provider_name: "" }],
    ["negative polygons", { polygons: -1 }],
    ["an infinite download", { download_bytes: Infinity }],
  ])("drops %s", (_what, change) => {
    expect(parseLibraryAsset({ ...raw, ...change })).toBeNull();
  });

  it("reads an unknown origin and an empty author as none", () => {
    expect(parseLibraryAsset({ ...raw, origin: "alien", author: "" })).toMatchObject({
      origin: null,
      author: null,
      hasPreview: false,
    });
  });
});
