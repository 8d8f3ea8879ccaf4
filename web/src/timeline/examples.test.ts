import { describe, expect, it } from "vitest";
import { exampleKeys } from "./examples";

describe("exampleKeys", () => {
  it.each([
    {
      name: "no device ignores the apps",
      device: false,
      apps: ["blender"],
      want: ["smoke", "mechanism", "debug", "handoff"],
    },
    { name: "no app ready", device: true, apps: [], want: ["smoke", "mechanism", "debug", "handoff"] },
    {
      name: "only apps without examples",
      device: true,
      apps: ["cinema"],
      want: ["smoke", "mechanism", "debug", "handoff"],
    },
    { name: "one app, topped up", device: true, apps: ["nuke"], want: ["nuke", "debug", "handoff"] },
    {
      name: "the apps' order",
      device: true,
      apps: ["blender", "houdini"],
      want: ["blender", "smoke", "debug", "handoff"],
    },
    {
      name: "cut at four",
      device: true,
      apps: ["unreal", "maya", "nuke", "houdini", "blender"],
      want: ["unreal", "mechanism", "nuke", "smoke"],
    },
  ])("$name", ({ device, apps, want }) => {
    expect(exampleKeys(device, apps)).toEqual(want.map((k) => `ko.examples.${k}`));
  });
});
