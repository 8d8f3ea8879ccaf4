import { describe, expect, it } from "vitest";
import {
  continuePrompt,
  deriveAssets,
  findRevision,
  imageMediaType,
  previewContent,
  previewRevisionPath,
  previewTarget,
  previewTabs,
  shownTab,
} from "./assets";
import { frame, play } from "../lib/runs/test-frames";

// One saved scene as the service reports it: the step, then its deliverable.
function saved(id: string, project: string, report: Record<string, unknown> = {}, args: Record<string, unknown> = {}) {
  return [
    frame("tool_requested", { request_id: id, operation: "blender.scene.build", arguments: args }),
    frame("deliverable_report", { request_id: id, native_project: project, application: "blender", ...report }),
  ];
}

function assetsOf(...steps: ReturnType<typeof saved>[]) {
  return deriveAssets(play([frame("run_started", {}), ...steps.flat()]).items);
}

const summary = (assets: ReturnType<typeof deriveAssets>) =>
  assets.map((a) => ({ name: a.name, revisions: a.revisions.map((r) => [r.number, r.path, r.parent, r.latest]) }));

describe("assets and their revisions", () => {
  it("numbers revisions within an asset and notes the revision each was built from", () => {
    const assets = assetsOf(
      saved("a1", "/p/chair_v1.blend", {}, { requirements: { root: "Chair_Root" } }),
      saved("a2", "/p/chair_v2.blend", { source: "/p/chair_v1.blend" }),
      saved("b1", "/p/lamp.blend", {}, { requirements: { deliverable: "A desk lamp" } }),
      // Built from revision 1 while the asset already has two: revision 3, parent 1.
      saved("a3", "/p/chair_v3.blend", {}, { source: " /p/chair_v1.blend " }),
      saved("a4", "/p/chair_v4.blend", { source: "file:///p/chair_v3.blend" }),
      // Saved again to a path its asset has: no new revision.
      saved("a5", "/p/chair_v2.blend", { source: "/p/chair_v4.blend" }),
    );
    expect(summary(assets)).toEqual([
      {
        name: "Chair",
        revisions: [
          [1, "/p/chair_v1.blend", null, false],
          [2, "/p/chair_v2.blend", 1, false],
          [3, "/p/chair_v3.blend", 1, false],
          [4, "/p/chair_v4.blend", 3, true],
        ],
      },
      { name: "A desk lamp", revisions: [[1, "/p/lamp.blend", null, true]] },
    ]);
    expect(findRevision(assets, "/p/chair_v3.blend")?.revision.number).toBe(3);
    expect(findRevision(assets, "/p/other.blend")).toBeNull();
  });

  it("starts a new asset from a source it has not built, and keeps that source as the origin", () => {
    const [asset] = assetsOf(saved("a1", "/p/out.ma", { source: "/p/artist.ma", application: "maya" }));
    expect([asset.origin, asset.application, asset.revisions[0].parent]).toEqual(["/p/artist.ma", "maya", null]);
  });

  it("builds on the last asset that holds the source", () => {
    // Two assets saved the same path (the second came from a source the session never built).
    const assets = assetsOf(
      saved("a", "/p/s.blend"),
      saved("b", "/p/s.blend", { source: "/p/artist.blend" }),
      saved("c", "/p/t.blend", { source: "/p/s.blend" }),
    );
    expect(summary(assets).map((a) => a.revisions.length)).toEqual([1, 2]);
  });

  it.each([
    [{ root: "hero_ship_root" }, "hero ship"],
    [{ root: "Root" }, "Root"],
    [{ root: "  ", deliverable: "x".repeat(48) }, "x".repeat(48)],
    [{ deliverable: "y".repeat(49) }, `${"y".repeat(47)}…`],
    [{}, "Blender"],
    ["a text", "Blender"],
  ])("names an asset built with requirements %j %j", (requirements, name) => {
    expect(assetsOf(saved("a", "/p/a.blend", {}, { requirements }))[0].name).toBe(name);
  });
});

describe("the revision a file of the session previews in", () => {
  const assets = assetsOf(
    saved("a1", "/p/lantern_v1.blend", { preview_model: "/p/previews/lantern_v1.glb" }),
    saved("a2", "/p/lantern_v2.blend", {
      source: "/p/lantern_v1.blend",
      preview_model: "/p/previews/lantern_v2.glb",
      preview_views: { front: "/p/previews/front.png" },
    }),
  );
  it.each([
    ["a saved scene", "/p/lantern_v1.blend", "/p/lantern_v1.blend"],
    ["its preview model, as a file URL", "file:///p/previews/lantern_v2.glb", "/p/lantern_v2.blend"],
    ["a picture of it", "/p/previews/front.png", "/p/lantern_v2.blend"],
    ["another file", "/p/previews/other.glb", null],
  ])("%s", (_label, target, revision) => {
    expect(previewRevisionPath(assets, target)).toBe(revision);
  });
  it.each([
    ["a saved scene: its revision", "/p/lantern_v1.blend", "/p/lantern_v1.blend"],
    ["its preview model: the revision", "file:///p/previews/lantern_v2.glb", "/p/lantern_v2.blend"],
    ["a model no scene made: itself", "file:///p/out/My%20Lamp.glb", "/p/out/My Lamp.glb"],
    ["a picture no scene made, in capitals: itself", "C:\\Refs\\ROOF.JPG", "C:\\Refs\\ROOF.JPG"],
    ["a scene no run saved: nothing", "/p/other.blend", null],
    ["a model format the preview cannot draw: nothing", "/p/out/lamp.gltf", null],
    ["a file without extension: nothing", "/p/out/glb", null],
  ])("a link previews %s", (_label, target, shown) => {
    expect(previewTarget(assets, target)).toBe(shown);
  });
});

describe("what a revision shows", () => {
  const views = (report: Record<string, unknown>) =>
    play([frame("run_started", {}), ...saved("a", "/p/a.blend", report)]).items;
  it.each([
    [
      { preview_sheet: "/p/s.png", preview_views: { front: "/p/f.png", side: "/p/s2.png" } },
      "image",
      ["/p/s.png", "/p/f.png", "/p/s2.png"],
    ],
    [{ preview_model: "/p/a.glb" }, "model", ["model"]],
    [{ preview_model: "/p/a.glb", preview_views: { back: "/p/b.png" } }, "model", ["model", "/p/b.png"]],
    [{}, "none", []],
  ])("%j", (report, kind, tabs) => {
    const content = previewContent(deriveAssets(views(report))[0].revisions[0].deliverable);
    expect(content.kind).toBe(kind);
    expect(previewTabs(content)).toEqual(tabs);
  });

  it.each([
    [["model", "/a.png"], null, "model"],
    [["model", "/a.png"], "/a.png", "/a.png"],
    [["/b.png"], "/a.png", "/b.png"],
    [[], "/a.png", null],
  ])("of tabs %j with %j chosen shows %j", (tabs, chosen, shown) => {
    expect(shownTab(tabs, chosen)).toBe(shown);
  });

  it.each([
    ["a.PNG", "image/png"],
    ["/x/b.jpeg", "image/jpeg"],
    ["c.jpg", "image/jpeg"],
    ["d.webp", "image/webp"],
    ["e.glb", null],
    ["png", null],
  ])("%s is read as %s", (name, type) => {
    expect(imageMediaType(name)).toBe(type);
  });

  it("puts the revision's number and path in the continue text", () => {
    expect(continuePrompt({ number: 1, path: "/p/My Scene.blend" })).toBe(
      "Continue from revision 1 (/p/My Scene.blend): ",
    );
  });
});
