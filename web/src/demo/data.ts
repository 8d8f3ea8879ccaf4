import type { AppsReport, ExecutorSnapshot, SetupStatus, UpdaterInfo, Workspace } from "../bindings";
import type { Account } from "../lib/contracts/account";
import type { BillingSummary } from "../lib/contracts/billing";
import type { Device } from "../lib/contracts/device";
import type { Platform } from "../lib/host";
import type { LibraryAsset } from "../lib/runs/types";

// The demo back-end's fixed world: one artist, one project folder, two computers and a few
// applications. Times are counted from `now`, the moment the page loaded.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

export const DEMO_USER_ID = "usr-local";
export const DEMO_WORKSPACE_ID = "ws-local-0001";
export const DEMO_DEVICE_ID = "dev-studio-ws";
export const DEMO_PROJECT_PATH = "/Projects/demo";

export const iso = (ms: number) => new Date(ms).toISOString();

export function demoAccount(email: string): Account {
  const local = email.split("@", 1)[0] ?? "";
  return { id: DEMO_USER_ID, email, displayName: local === "" ? "artist" : local, role: "user" };
}

export function demoWorkspace(now: number): Workspace {
  return {
    id: DEMO_WORKSPACE_ID,
    path: DEMO_PROJECT_PATH,
    name: "demo",
    user_id: DEMO_USER_ID,
    last_used_at: now,
    approval_policy: "ask",
    scripts: true,
    assets: "ask",
    available: true,
  };
}

export function demoDevices(now: number): Device[] {
  return [
    {
      id: DEMO_DEVICE_ID,
      name: "Studio workstation",
      createdAt: iso(now - 6 * DAY),
      workspaceId: DEMO_WORKSPACE_ID,
      status: "online",
    },
    { id: "dev-laptop", name: "MacBook Pro", createdAt: iso(now - 20 * DAY), workspaceId: null, status: "offline" },
  ];
}

export interface CatalogEntry {
  operation: string;
  application: string;
  description: string;
  argumentSchema: Record<string, unknown>;
  changesScene: boolean;
}

const entry = (operation: string, description: string, changesScene: boolean): CatalogEntry => ({
  operation,
  application: operation.split(".", 1)[0] ?? operation,
  description,
  argumentSchema: { type: "object" },
  changesScene,
});

export const DEMO_CATALOG: readonly CatalogEntry[] = [
  entry("houdini.scene.inspect", "Read the open Houdini scene's node graph.", false),
  entry("houdini.pyro.build_network", "Build a pyro simulation network from a source.", true),
  entry("houdini.node.set_parms", "Set parameters on existing nodes.", true),
  entry("maya.scene.inspect", "Read the open Maya scene's outliner.", false),
  entry("maya.rig.create_joint_chain", "Create a joint chain along a curve.", true),
  entry("blender.scene.inspect", "Read the open Blender scene's collections and objects.", false),
  entry("blender.object.create", "Add an object to the Blender scene.", true),
  entry("blender.export.usd", "Export the scene or a selection to USD.", false),
];

const DEMO_APPLICATIONS = ["houdini", "maya", "blender"] as const;

export function demoExecutorSnapshot(now: number): ExecutorSnapshot {
  return {
    state: "connected",
    workspace_id: DEMO_WORKSPACE_ID,
    device_id: DEMO_DEVICE_ID,
    runtime: null,
    catalog_digest: "demo",
    declared_operations: DEMO_CATALOG.length,
    advertised_operations: DEMO_CATALOG.length,
    applications: DEMO_APPLICATIONS.map((name) => {
      const count = DEMO_CATALOG.filter((op) => op.application === name).length;
      return {
        name,
        status: "INSTALLED",
        version: null,
        executable: null,
        guidance: "",
        declared: count,
        available: count,
        unsupported: 0,
      };
    }),
    connected_applications: [...DEMO_APPLICATIONS],
    last_error: null,
    last_disconnect: null,
    pending_approvals: [],
    recent_requests: [],
    restarts: 0,
    started_at_ms: now,
    connected_at_ms: now,
  };
}

// The session list's seeds; the first four work on the studio workstation.
export interface SessionSeed {
  id: string;
  title: string;
  application: string;
  minutesAgo: number;
  device: boolean;
}

export const DEMO_SESSIONS: readonly SessionSeed[] = [
  { id: "ses-lantern", title: "Hanging lantern", application: "blender", minutesAgo: 18, device: true },
  { id: "ses-courtyard", title: "Courtyard props", application: "blender", minutesAgo: 9, device: true },
  { id: "ses-smoke", title: "Smoke study", application: "houdini", minutesAgo: 12, device: true },
  { id: "ses-gear-rig", title: "Gear mechanism rig", application: "maya", minutesAgo: 25 * 60, device: true },
  { id: "ses-usd-check", title: "USD handoff check", application: "blender", minutesAgo: 3 * 24 * 60, device: false },
];

function asset(fields: Omit<LibraryAsset, "licence" | "sourceUrl">): LibraryAsset {
  return { ...fields, licence: "CC0-1.0", sourceUrl: null };
}

export const BARREL_CANDIDATES: readonly LibraryAsset[] = [
  asset({
    id: "polyhaven:wine_barrel_01",
    provider: "polyhaven",
    providerName: "Poly Haven",
    name: "Wine Barrel 01",
    kind: "model",
    origin: "scan",
    author: "Ada Brenner",
    polygons: 5_824,
    sizeM: [0.62, 0.62, 0.92],
    downloadBytes: 41_200_000,
    hasPreview: true,
  }),
  asset({
    id: "polyhaven:old_barrel",
    provider: "polyhaven",
    providerName: "Poly Haven",
    name: "Old Barrel",
    kind: "model",
    origin: "artist",
    author: "Tomas Ferreira",
    polygons: 3_112,
    sizeM: [0.58, 0.58, 0.86],
    downloadBytes: 27_800_000,
    hasPreview: true,
  }),
  asset({
    id: "grab3d:oak_barrel",
    provider: "grab3d",
    providerName: "Grab3D",
    name: "Oak Barrel",
    kind: "model",
    origin: "procedural",
    author: "Noor Hadid",
    polygons: 1_940,
    sizeM: [0.6, 0.6, 0.9],
    downloadBytes: 9_600_000,
    hasPreview: true,
  }),
  asset({
    id: "grab3d:tar_barrel",
    provider: "grab3d",
    providerName: "Grab3D",
    name: "Tar Barrel",
    kind: "model",
    origin: "ai_assisted",
    author: null,
    polygons: 2_406,
    sizeM: [0.55, 0.55, 0.8],
    downloadBytes: 7_300_000,
    hasPreview: false,
  }),
];

// Its download fails, and its preview is always refused.
export const BROKEN_BARREL: LibraryAsset = asset({
  id: "polyhaven:barrel_stove",
  provider: "polyhaven",
  providerName: "Poly Haven",
  name: "Barrel Stove",
  kind: "model",
  origin: "scan",
  author: "Ilse Marten",
  polygons: 8_950,
  sizeM: [0.6, 0.6, 1.1],
  downloadBytes: 58_000_000,
  hasPreview: true,
});

export const OVERCAST_SKY: LibraryAsset = asset({
  id: "ambientcg:overcast_sky_01",
  provider: "ambientcg",
  providerName: "ambientCG",
  name: "Overcast Day Sky",
  kind: "hdri",
  origin: "artist",
  author: "Oren Vale",
  polygons: null,
  sizeM: null,
  downloadBytes: 96_000_000,
  hasPreview: true,
});

const BARREL_COLOURS: Readonly<Record<string, string>> = {
  "polyhaven:wine_barrel_01": "#8a5a32",
  "polyhaven:old_barrel": "#6f6150",
  "grab3d:oak_barrel": "#a77b45",
};

const svgUrl = (svg: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;

// A small drawing of the asset, or null for one without a preview (and the broken barrel).
export function assetPreview(assetId: string): string | null {
  if (assetId === OVERCAST_SKY.id) {
    return svgUrl(
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 100"><defs><linearGradient id="s" x1="0" y1="0" x2="0" y2="1">' +
        '<stop offset="0" stop-color="#8d9aa8"/><stop offset="0.7" stop-color="#c9d0d6"/><stop offset="1" stop-color="#e6e8ea"/></linearGradient></defs>' +
        '<rect width="160" height="100" fill="url(#s)"/><rect y="82" width="160" height="18" fill="#7a8067"/></svg>',
    );
  }
  const colour = BARREL_COLOURS[assetId];
  if (!colour) return null;
  return svgUrl(
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><rect width="100" height="100" fill="#eceae6"/>` +
      `<ellipse cx="50" cy="82" rx="26" ry="6" fill="#0002"/><path d="M28 20 Q20 50 28 80 L72 80 Q80 50 72 20 Z" fill="${colour}"/>` +
      `<ellipse cx="50" cy="20" rx="22" ry="6" fill="${colour}" stroke="#3b2a1a" stroke-width="2"/>` +
      `<path d="M25 35 H75 M23 65 H77" stroke="#3b3b3b" stroke-width="3"/></svg>`,
  );
}

export function demoBilling(now: number): BillingSummary {
  return {
    enforced: true,
    canRun: true,
    blockedReason: null,
    consentRequired: false,
    plan: {
      key: "pro",
      name: "Pro",
      status: "active",
      source: "subscription",
      renewsAt: iso(now + 20 * DAY),
      cancelAt: null,
    },
    usage: {
      session: { limited: true, usedPercent: 42, state: "running", resetsAt: iso(now + 3 * HOUR) },
      week: { limited: true, usedPercent: 17, state: "running", resetsAt: iso(now + 4 * DAY) },
    },
    extraUsage: { enabled: false, balance: "12.40", expiresAt: iso(now + 300 * DAY) },
    starterAvailable: false,
    unlimited: false,
    hasSubscription: true,
  };
}

export function demoApps(platform: Platform): AppsReport {
  const searched = ["/Applications", "~/Applications"];
  const found = (id: string, name: string, vendor: string, version: string, enabled = true) => ({
    id,
    name,
    vendor,
    installs: [
      {
        version,
        executable: `/Applications/${name}.app/Contents/MacOS/${name}`,
        location: `/Applications/${name}.app`,
        source: "standard",
      },
    ],
    chosen: null,
    searched,
    enabled,
  });
  const apps = [
    found("maya", "Maya", "Autodesk", "2027"),
    found("blender", "Blender", "Blender Foundation", "5.2.2"),
    found("houdini", "Houdini", "SideFX", "21.0.440", false),
    { id: "nuke", name: "Nuke", vendor: "Foundry", installs: [], chosen: null, searched, enabled: true },
  ];
  if (platform !== "macos")
    apps.push({
      id: "unreal",
      name: "Unreal Engine",
      vendor: "Epic Games",
      installs: [],
      chosen: null,
      searched,
      enabled: true,
    });
  return { apps, origin: "helper" };
}

export const DEMO_SETUP: SetupStatus = {
  setup_seen: true,
  notice_seen: false,
  projects_root: "~/Documents/Korimel",
  approval_policy: "ask",
};

export const DEMO_UPDATER: UpdaterInfo = { enabled: true, version: "0.1.140", platform: "darwin-aarch64" };
