import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { getClient } from "../lib/client";
import { showError } from "../lib/notify";
import { takeImported, type Place } from "./attachments";

// Files dragged over the window and dropped on it: how many are over it now (0 when none).
export function useComposerDrop(place: Place | null) {
  const client = useQueryClient();
  const [dragging, setDragging] = useState(0);
  useEffect(() => {
    if (!place) return;
    const offDragging = getClient().attachments.onDragging(setDragging);
    const offDropped = getClient().attachments.onDropped((drop) => {
      setDragging(0);
      getClient()
        .attachments.importDrop(drop.drop_id, place.workspaceId, place.sessionId)
        .then((imported) => takeImported(client, place.sessionId, imported))
        .catch(showError);
    });
    return () => {
      offDragging();
      offDropped();
    };
  }, [place, client]);
  return dragging;
}
