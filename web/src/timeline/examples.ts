// The example prompts an empty session offers, as translation keys under ko.examples.
const DEFAULTS = ["smoke", "mechanism", "debug", "handoff"] as const;
const BY_APP: Readonly<Record<string, string>> = {
  houdini: "smoke",
  maya: "mechanism",
  blender: "blender",
  nuke: "nuke",
  unreal: "unreal",
};
const MAX_EXAMPLES = 4;

// A session without a device only plans, so it gets the general examples; otherwise the
// applications ready on this computer pick theirs, topped up with the app-neutral ones.
export function exampleKeys(hasDevice: boolean, readyAppIds: readonly string[]): string[] {
  const own = hasDevice ? readyAppIds.filter((id) => Object.hasOwn(BY_APP, id)).map((id) => BY_APP[id]) : [];
  const names = own.length === 0 ? DEFAULTS : [...new Set([...own, "debug", "handoff"])];
  return names.slice(0, MAX_EXAMPLES).map((name) => `ko.examples.${name}`);
}
