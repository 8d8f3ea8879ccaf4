import { AppWindow, MessagesSquare, Plus, SquarePen } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { isSessionRunning, SESSION_TITLE_MAX, type SessionRecord } from "../lib/contracts/session";
import { errorBoxText } from "../lib/errors";
import { formatRelativeTime } from "../lib/format";
import { currentPlatform } from "../lib/host";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import {
  DialogButtons,
  dialogButton,
  DialogCancel,
  DialogDescription,
  DialogFrame,
  DialogTitle,
} from "../lib/ui/dialog";
import { PopupMenu, type PopupMenuEntry } from "../lib/ui/popup-menu";
import { shortcutDisplay } from "../settings/shortcut";
import { applicationLabel } from "../timeline/activity";
import { focusAfterDeleting } from "./focus";
import { useDeleteSession, useRenameSession, useSessionList } from "./hooks";
import { SESSION_GROUP_KEYS, renameCommit, sessionListView } from "./rules";

const NEW_SESSION_SHORTCUT = "CommandOrControl+N";
export const newSessionHint = () => shortcutDisplay(NEW_SESSION_SHORTCUT, currentPlatform());

const MINUTE_MS = 60_000;

// The list's clock: ages and groups move on once a minute.
function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), MINUTE_MS);
    return () => window.clearInterval(timer);
  }, []);
  return now;
}

// One colour per application, on the session rows of the sidebar.
const APP_DOT: Readonly<Record<string, string>> = {
  houdini: "bg-orange-500",
  maya: "bg-teal-500",
  blender: "bg-sky-500",
  nuke: "bg-yellow-400",
  unreal: "bg-slate-400",
};
const OTHER_APP_DOT = "bg-fuchsia-400";

const rowBase =
  "flex h-8 w-full items-center gap-2 rounded-md px-2 text-start text-[13px] outline-none transition-colors focus-visible:ring-2 focus-visible:ring-focus";

// The button that opens the new-session dialog from the sidebar's title bar.
export function NewSessionButton() {
  const { t } = useTranslation();
  const open = useUiStore((s) => s.setNewSessionOpen);
  const label = `${t("ko.sidebar.newSession")} (${newSessionHint()})`;
  return (
    <button
      type="button"
      className="flex h-7 w-7 items-center justify-center rounded-md text-ink-muted transition-colors hover:bg-surface-hover hover:text-ink"
      aria-label={t("ko.sidebar.newSession")}
      title={label}
      onClick={() => open(true)}
      data-testid="new-session-icon"
    >
      <SquarePen className="h-4 w-4" />
    </button>
  );
}

function NavItem({
  icon,
  label,
  hint,
  current,
  onClick,
  testId,
}: {
  icon: ReactNode;
  label: string;
  hint?: string;
  current?: boolean;
  onClick(): void;
  testId: string;
}) {
  return (
    <button
      type="button"
      className={`${rowBase} ${current ? "bg-surface-hover font-medium text-ink" : "text-ink-muted hover:bg-surface-hover hover:text-ink"}`}
      aria-current={current ? "page" : undefined}
      onClick={onClick}
      data-testid={testId}
    >
      {icon}
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {hint && <kbd className="font-sans text-[11px] text-ink-faint">{hint}</kbd>}
    </button>
  );
}

function RenameField({ session, onDone }: { session: SessionRecord; onDone(): void }) {
  const { t } = useTranslation();
  const rename = useRenameSession();
  const done = useRef(false);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    const title = value === null ? null : renameCommit(value, session.title);
    if (title !== null) rename.mutate({ id: session.id, title });
    onDone();
  };
  return (
    <input
      className="h-8 w-full rounded-md border border-accent bg-surface px-2 text-[13px] text-ink outline-none ring-2 ring-focus"
      aria-label={t("ko.sidebar.renameLabel")}
      defaultValue={session.title}
      maxLength={SESSION_TITLE_MAX}
      autoFocus
      onFocus={(e) => e.currentTarget.select()}
      onKeyDown={(e) => {
        if (e.key === "Enter") finish(e.currentTarget.value);
        else if (e.key === "Escape") finish(null);
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
      data-testid="rename-field"
    />
  );
}

function SessionRow({
  session,
  now,
  onDelete,
}: {
  session: SessionRecord;
  now: number;
  onDelete(session: SessionRecord): void;
}) {
  const { t, i18n } = useTranslation();
  const open = useWorkspaceStore((s) => s.view === "session" && s.activeSessionId === session.id);
  const running = useWorkspaceStore((s) => isSessionRunning(session, s.runningSessions));
  const openSession = useWorkspaceStore((s) => s.openSession);
  const [renaming, setRenaming] = useState(false);
  const button = useRef<HTMLButtonElement | null>(null);
  const title = session.title === "" ? t("ko.newSession.untitled") : session.title;

  const endRename = () => {
    setRenaming(false);
    requestAnimationFrame(() => button.current?.focus());
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "F2") {
      e.preventDefault();
      setRenaming(true);
    } else if (e.key === "Delete" || e.key === "Backspace") {
      e.preventDefault();
      onDelete(session);
    }
  };

  if (renaming) {
    return (
      <li>
        <RenameField session={session} onDone={endRename} />
      </li>
    );
  }
  const app = session.application;
  const entries: PopupMenuEntry[] = [
    { label: t("ko.sidebar.rename"), action: () => setRenaming(true) },
    { label: t("ko.sidebar.delete"), action: () => onDelete(session), danger: true },
  ];
  // The menu belongs to the whole item: the context-menu key and Shift+F10 aim at the row's
  // lower edge, which the engine finds in the item around the button.
  return (
    <PopupMenu entries={entries} failure="Session menu failed" testId="session-menu">
      <li>
        <button
          ref={button}
          type="button"
          className={`${rowBase} ${open ? "bg-surface-hover font-medium text-ink" : "text-ink hover:bg-surface-hover"}`}
          aria-current={open ? "page" : undefined}
          title={app ? `${title} · ${applicationLabel(app)}` : title}
          onClick={() => openSession(session.id)}
          onKeyDown={onKeyDown}
          data-testid="session-row"
          data-session-id={session.id}
        >
          {app && (
            <span
              className={`h-2 w-2 shrink-0 rounded-full ${Object.hasOwn(APP_DOT, app) ? APP_DOT[app] : OTHER_APP_DOT}`}
              aria-hidden
              data-testid="session-app-dot"
              data-app={app}
            />
          )}
          <span className="min-w-0 flex-1 truncate" dir="auto">
            {title}
          </span>
          {running ? (
            <Spinner label={t("ko.session.working")} testId="session-running" />
          ) : (
            <span className="shrink-0 text-[11px] text-ink-faint tabular-nums">
              {formatRelativeTime(session.updatedAt, i18n.language, now)}
            </span>
          )}
        </button>
      </li>
    </PopupMenu>
  );
}

function DeleteDialog({ session, onClose }: { session: SessionRecord | null; onClose(): void }) {
  const { t } = useTranslation();
  const remove = useDeleteSession();
  const focusAfter = useRef<() => HTMLElement | null>(() => null);
  useEffect(() => {
    if (session) focusAfter.current = focusAfterDeleting(session.id);
  }, [session]);
  const confirm = () => {
    if (!session) return;
    remove.mutate(session.id, { onSettled: onClose });
  };
  return (
    <DialogFrame
      open={session !== null}
      onOpenChange={(open) => !open && onClose()}
      busy={remove.isPending}
      focusFallback={() => focusAfter.current()}
      className="w-[min(420px,calc(100vw-32px))] p-5"
      testId="delete-dialog"
    >
      <DialogTitle>{t("ko.sidebar.deleteTitle", { title: session?.title ?? "" })}</DialogTitle>
      <DialogDescription>{t("ko.sidebar.deleteBody")}</DialogDescription>
      <DialogButtons>
        <DialogCancel asChild>
          <button type="button" className={dialogButton.plain} disabled={remove.isPending}>
            {t("ko.common.cancel")}
          </button>
        </DialogCancel>
        <button
          type="button"
          className={dialogButton.danger}
          disabled={remove.isPending}
          onClick={confirm}
          data-testid="delete-confirm"
        >
          {t("ko.sidebar.deleteConfirm")}
        </button>
      </DialogButtons>
    </DialogFrame>
  );
}

function SessionList() {
  const { t } = useTranslation();
  const list = useSessionList();
  const now = useMinuteClock();
  const [deleting, setDeleting] = useState<SessionRecord | null>(null);
  const view = sessionListView(list, now);

  let body: ReactNode;
  if (view.kind === "loading") {
    body = (
      <ul className="space-y-1 px-2" aria-busy="true" data-testid="sessions-loading">
        {[0, 1, 2].map((i) => (
          <li key={i} className="h-8 animate-pulse rounded-md bg-surface-hover" />
        ))}
      </ul>
    );
  } else if (view.kind === "empty") {
    body = (
      <p className="px-4 py-3 text-[13px] text-ink-faint" data-testid="sessions-empty">
        {t("ko.sidebar.noSessions")}
      </p>
    );
  } else if (view.kind === "failed") {
    body = (
      <div
        className="mx-2 rounded-lg border border-line bg-surface px-3 py-2.5"
        role="alert"
        data-testid="sessions-failed"
      >
        <p className="text-[13px] text-ink">{errorBoxText(view.error)}</p>
        <button
          type="button"
          className="mt-1.5 rounded-md px-2 py-1 -ms-2 text-xs font-medium text-accent hover:bg-surface-hover disabled:opacity-50"
          disabled={list.isFetching}
          onClick={() => void list.refetch()}
        >
          {t("ko.common.retry")}
        </button>
      </div>
    );
  } else {
    body = (["recent", "earlier"] as const).map((group) =>
      view.groups[group].length === 0 ? null : (
        <section key={group} className="mb-3" aria-label={t(SESSION_GROUP_KEYS[group])}>
          <h3 className="px-4 pb-1 text-[11px] font-medium text-ink-faint">{t(SESSION_GROUP_KEYS[group])}</h3>
          <ul className="space-y-px px-2" data-testid={`sessions-${group}`}>
            {view.groups[group].map((session) => (
              <SessionRow key={session.id} session={session} now={now} onDelete={setDeleting} />
            ))}
          </ul>
        </section>
      ),
    );
  }
  return (
    <>
      {body}
      <DeleteDialog session={deleting} onClose={() => setDeleting(null)} />
    </>
  );
}

// The sidebar's navigation and the list of sessions.
export function SessionSidebar() {
  const { t } = useTranslation();
  const view = useWorkspaceStore((s) => s.view);
  const noneOpen = useWorkspaceStore((s) => s.activeSessionId === null);
  const setView = useWorkspaceStore((s) => s.setView);
  const openNew = useUiStore((s) => s.setNewSessionOpen);
  return (
    <>
      <div className="space-y-px px-2 pt-2 pb-3">
        <NavItem
          icon={<Plus className="h-4 w-4" />}
          label={t("ko.sidebar.newSession")}
          hint={newSessionHint()}
          onClick={() => openNew(true)}
          testId="new-session"
        />
        <NavItem
          icon={<MessagesSquare className="h-4 w-4" />}
          label={t("ko.sidebar.sessions")}
          current={view === "session" && noneOpen}
          onClick={() => setView("session")}
          testId="nav-sessions"
        />
        <NavItem
          icon={<AppWindow className="h-4 w-4" />}
          label={t("ko.sidebar.apps")}
          current={view === "apps"}
          onClick={() => setView("apps")}
          testId="nav-apps"
        />
      </div>
      <SessionList />
    </>
  );
}
