import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { useDevices, useExecutorStatus, useWorkspaces } from "../computer/hooks";
import { getClient } from "../lib/client";
import { workspaceListQuery } from "../lib/executor";
import { showError } from "../lib/notify";
import { setupStatusQuery } from "../lib/queries/setup";
import { useUiStore } from "../lib/stores/ui-store";
import { FOLDER_NEW, PLACE_LOCAL, createRequest, otherOnlineDevices, sessionTarget } from "./create";
import { useCreateSession } from "./hooks";

// The new-session dialog's choices, what they offer, and its create, close and pick actions.
export function useNewSession() {
  const client = useQueryClient();
  const open = useUiStore((s) => s.newSessionOpen);
  const setOpen = useUiStore((s) => s.setNewSessionOpen);
  const [title, setTitle] = useState("");
  const [place, setPlace] = useState(PLACE_LOCAL);
  const [folder, setFolder] = useState(FOLDER_NEW);
  // A folder made by a try that failed later is chosen, so the next try does not make another.
  const [connecting, setConnecting] = useState(false);
  // The session the dialog made, where the focus goes once it has closed.
  const created = useRef<string | null>(null);
  const create = useCreateSession((id) => setFolder(id), setConnecting);
  const status = useExecutorStatus();
  const devices = useDevices(open);
  const folders = useWorkspaces();
  // Where a new folder really goes: the projects folder the native side resolves, which is not
  // under Documents when the user folders name none.
  const projectsRoot = useQuery({ ...setupStatusQuery, enabled: open }).data?.projects_root ?? null;
  const pick = useMutation({
    mutationFn: () => getClient().executor.pickWorkspace(),
    retry: false,
    onSuccess: (picked) => {
      void client.invalidateQueries({ queryKey: workspaceListQuery.queryKey, exact: true });
      if (picked) setFolder(picked.id);
    },
    onError: showError,
  });

  const others = otherOnlineDevices(devices.data ?? [], status.data?.device_id ?? null);
  const available = (folders.data?.workspaces ?? []).filter((w) => w.available !== false);
  const chosen = available.find((w) => w.id === folder) ?? null;
  // While a session is made the dialog stays: closing it would leave a folder made and this
  // computer's executor moved to it with nothing to show for them.
  const busy = create.isPending;

  const reset = () => {
    setTitle("");
    setPlace(PLACE_LOCAL);
    setFolder(FOLDER_NEW);
    create.reset();
  };
  const close = () => {
    if (busy) return;
    setOpen(false);
    reset();
  };
  const submit = () => {
    if (busy) return;
    created.current = null;
    create.mutate(createRequest(title, sessionTarget(place, folder)), {
      onSuccess: (session) => {
        created.current = session.id;
        setOpen(false);
        reset();
      },
    });
  };

  return {
    open,
    title,
    setTitle,
    place,
    setPlace,
    folder,
    setFolder,
    connecting,
    created,
    create,
    pick,
    projectsRoot,
    others,
    available,
    chosen,
    busy,
    close,
    submit,
  };
}
