import { useMemo, type ReactNode } from "react";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { deriveAssets, findRevision } from "../timeline/assets";
import { useTimeline } from "../timeline/use-timeline";
import { FilePreview } from "./FilePreview";

// The preview of the path the workspace shows, while it is a revision of the open session;
// the fallback otherwise (the inspector's own content).
export default function PreviewPane({ fallback }: { fallback: ReactNode }) {
  const sessionId = useWorkspaceStore((s) => s.activeSessionId);
  const path = useWorkspaceStore((s) => s.previewPath);
  const timeline = useTimeline(path === null ? null : sessionId);
  const found = useMemo(() => (path !== null && timeline.data ? findRevision(deriveAssets(timeline.data.items), path) : null), [path, timeline.data]);
  if (!found) return fallback;
  return <FilePreview key={found.asset.id} asset={found.asset} revision={found.revision} />;
}
