import { FileBox, FileX } from "lucide-react";
import { useMemo, useState, type MouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import { currentPlatform } from "../lib/host";
import { showError } from "../lib/notify";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { PopupMenu, type PopupMenuEntry } from "../lib/ui/popup-menu";
import { linkState, openPreview, useArtifactInfo } from "./file-queries";
import { baseName, fileUrlToPath, linkTarget } from "./links";
import { previewTarget } from "./assets";
import { useSessionAssets } from "./use-timeline";

export function openArtifact(target: string): void {
  getClient().files.open(target).catch(showError);
}

export function revealArtifact(target: string): void {
  getClient().files.reveal(target).catch(showError);
}

export function revealKey(): string {
  const platform = currentPlatform();
  return platform === "macos"
    ? "ko.links.revealFinder"
    : platform === "windows"
      ? "ko.links.revealExplorer"
      : "ko.links.revealFolder";
}

const TEXT_STATE = {
  openable: "cursor-pointer text-violet-600 hover:underline dark:text-violet-400",
  missing: "cursor-default text-ink-faint line-through",
  blocked: "cursor-default text-ink-faint line-through",
};

// A file named in the assistant's text. It is an inline link, so a long path wraps inside its
// sentence like the words around it.
export function FileLink({
  target,
  children,
  onPreview,
  code = false,
}: {
  target: string;
  children?: ReactNode;
  onPreview?: () => void;
  code?: boolean;
}) {
  const { t } = useTranslation();
  const info = useArtifactInfo(target);
  const [menuOpen, setMenuOpen] = useState(false);
  const state = linkState(info.data);
  const path = fileUrlToPath(target);
  const live = state === "openable";
  const title = t(
    state === "missing" ? "ko.links.missing" : state === "blocked" ? "ko.links.blocked" : "ko.links.open",
    { path },
  );
  const Icon = state === "missing" ? FileX : FileBox;
  const click = (event: MouseEvent) => {
    event.preventDefault();
    // Every click is answered: the native side does not tell whether a file outside the project
    // folders exists (it reads as missing here), so its answer (the refusal, or that the file is
    // gone) is what the artist reads.
    openArtifact(target);
  };
  const entries: PopupMenuEntry[] = [
    ...(onPreview ? [{ label: t("ko.links.preview"), action: onPreview, testId: "file-link-preview" }] : []),
    { label: t("ko.links.openLabel"), disabled: !live, action: () => openArtifact(target), testId: "file-link-open" },
    { label: t(revealKey()), disabled: !live, action: () => revealArtifact(target), testId: "file-link-reveal" },
    "separator",
    {
      label: t("ko.links.copyPath"),
      action: () => void getClient().files.copyText(path).catch(showError),
      testId: "file-link-copy",
    },
  ];
  return (
    <PopupMenu entries={entries} failure="File link menu failed" testId="file-link-menu" onOpenChange={setMenuOpen}>
      <a
        href={target}
        onClick={click}
        title={title}
        aria-disabled={live ? undefined : true}
        data-testid="file-link"
        data-state={state}
        data-menu={menuOpen ? "open" : undefined}
        className={`break-words rounded-sm focus-visible:outline-2 focus-visible:outline-focus ${TEXT_STATE[state]} ${code ? "bg-surface-muted px-1 py-0.5 font-mono text-[0.9em]" : ""}`}
      >
        <Icon className="me-0.5 inline h-[1em] w-[1em] align-[-0.125em]" aria-hidden />
        {children ?? baseName(target)}
      </a>
    </PopupMenu>
  );
}

function openWeb(url: string) {
  getClient().files.openWeb(url).catch(showError);
}

// A link of the assistant's text: web and mail addresses open in the browser, local files are
// file links (with a preview when a revision of the open session is that file); anything else
// is plain text and nothing happens on a click.
export function TimelineLink({
  href,
  children,
  code = false,
}: {
  href: string | null | undefined;
  children?: ReactNode;
  code?: boolean;
}) {
  const target = linkTarget(href);
  if (target.kind === "file")
    return (
      <SessionFileLink target={target.target} code={code}>
        {children}
      </SessionFileLink>
    );
  if (target.kind === "text") return <span data-testid="plain-link">{children}</span>;
  return (
    <a
      href={target.url}
      onClick={(event) => {
        event.preventDefault();
        openWeb(target.url);
      }}
      title={target.url}
      data-testid="web-link"
      className="break-words text-accent underline decoration-accent/40 underline-offset-2 hover:decoration-accent focus-visible:rounded focus-visible:outline-2 focus-visible:outline-focus"
    >
      {children ?? target.url}
    </a>
  );
}

// A file link that offers the preview: of the scene revision when the open session built that
// file (a scene it saved, or the preview model or picture of one), else of the file itself when
// it is a model or a picture.
export function SessionFileLink({ target, children, code }: { target: string; children?: ReactNode; code: boolean }) {
  const sessionId = useWorkspaceStore((s) => s.activeSessionId);
  const assets = useSessionAssets(sessionId);
  const shown = useMemo(() => previewTarget(assets, target), [assets, target]);
  return (
    <FileLink target={target} code={code} onPreview={shown === null ? undefined : () => openPreview(shown)}>
      {children}
    </FileLink>
  );
}
