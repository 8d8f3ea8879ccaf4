import type { PendingApproval } from "../bindings";

// The setup's example of an approval: a small registered script of the kind a run asks for, in
// the application the card names. The digests are those of the sources as written here.
const SCRIPTS: Readonly<Record<string, { source: string[]; sha256: string }>> = {
  blender: {
    source: [
      "import bpy",
      "",
      "bpy.ops.mesh.primitive_cube_add(size=0.4, location=(0, 0, 0.2))",
      'bpy.context.active_object.name = "Crate"',
    ],
    sha256: "54c7e960065b0339c31e70561659008843d877d4d707e2573fe762fd67177379",
  },
  maya: {
    source: [
      "import maya.cmds as cmds",
      "",
      'crate = cmds.polyCube(width=0.4, height=0.4, depth=0.4, name="Crate")[0]',
      "cmds.move(0, 0.2, 0, crate)",
    ],
    sha256: "c72aa12803ba051c53fdd66d91d792773438b5862426ac766a782643f14b2e02",
  },
  houdini: {
    source: [
      "import hou",
      "",
      'crate = hou.node("/obj").createNode("geo", "crate")',
      'crate.createNode("box").parmTuple("size").set((0.4, 0.4, 0.4))',
    ],
    sha256: "63255cf3767c349f3cf09bcb1619b714db063f041f049c192a42605948bf1719",
  },
  nuke: {
    source: ["import nuke", "", 'grade = nuke.createNode("Grade")', 'grade["white"].setValue(1.1)'],
    sha256: "d6b9c39090e07edd8bea0df41fa09b7f3b276f160ac5a249d01cf93f083dc39f",
  },
  unreal: {
    source: [
      "import unreal",
      "",
      'cube = unreal.load_asset("/Engine/BasicShapes/Cube")',
      "unreal.EditorLevelLibrary.spawn_actor_from_object(cube, unreal.Vector())",
    ],
    sha256: "8c9d78c819415057aef793e31db4a0722ae24c35b49e0e3021605ff337d65787",
  },
};

// Time to read the card and try its buttons, counted down as a real approval's time is.
export const EXAMPLE_SECONDS = 300;

// An approval in the application `appId` (Blender's script when Korimel has none for it),
// expiring EXAMPLE_SECONDS after `nowMs`. Nothing answers it: the setup keeps its answers.
export function exampleApproval(appId: string, nowMs: number): PendingApproval {
  const host = Object.hasOwn(SCRIPTS, appId) ? appId : "blender";
  const script = SCRIPTS[host];
  return {
    request_id: "setup-example",
    operation: `${host}.script`,
    application: host,
    description: "",
    arguments: "{}",
    scripts: [
      {
        script_id: `setup-example-${host}`,
        host,
        sha256: script.sha256,
        source: script.source.join("\n"),
        truncated: false,
        error: null,
      },
    ],
    expires_at_ms: nowMs + EXAMPLE_SECONDS * 1000,
  };
}
