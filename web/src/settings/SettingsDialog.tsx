import { ChevronDown, Info, Palette, SlidersHorizontal, User } from "lucide-react";
import { Switch } from "radix-ui";
import { useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import type { AppPreferences } from "../bindings";
import { useConnection, useSignOut } from "../account/queries";
import { commands } from "../lib/commands";
import { systemLocale } from "../lib/host";
import { useUiStore, type PreferencesPane } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { DialogDescription, DialogFrame, DialogTitle } from "../lib/ui/dialog";
import { Row, Section, smallButton } from "../lib/ui/section";
import { i18next, LANGUAGES, startupLanguage } from "../lib/i18n";
import { useDefaultQuickPaneShortcut, usePreferences, useSavePreferences } from "./preferences";
import { ShortcutRecorder } from "./ShortcutRecorder";
import { useTheme, type Theme } from "./theme";
import { useUpdateInfo } from "../updates/hooks";
import { BillingSection, UpdatesRow } from "../updates/settings-rows";

const LANGUAGE_NAMES: Record<(typeof LANGUAGES)[number], string> = { en: "English", ar: "العربية", fr: "Français" };
const PANE_ICONS: Record<PreferencesPane, ReactNode> = {
  general: <SlidersHorizontal className="h-4 w-4" />,
  appearance: <Palette className="h-4 w-4" />,
  account: <User className="h-4 w-4" />,
  about: <Info className="h-4 w-4" />,
};

// Saves the preferences with one member changed, from what the cache holds at that moment.
function useChangePreferences() {
  const preferences = usePreferences();
  const save = useSavePreferences();
  const loaded = preferences.data?.read === true;
  const change = (patch: Partial<AppPreferences>) => {
    if (!preferences.data?.read) return Promise.resolve();
    return save.mutateAsync({ ...preferences.data.preferences, ...patch });
  };
  return { preferences: preferences.data?.preferences, loaded, saving: save.isPending, change };
}

function GeneralPane() {
  const { t } = useTranslation();
  const { preferences, loaded, saving, change } = useChangePreferences();
  const defaultShortcut = useDefaultQuickPaneShortcut();
  const disabled = !loaded || saving;

  async function commitShortcut(next: string | null) {
    if (!loaded || !preferences) return;
    const previous = preferences.quick_pane_shortcut;
    const registered = await commands
      .updateQuickPaneShortcut(next)
      .catch((e: unknown) => ({ status: "error" as const, error: String(e) }));
    if (registered.status === "error") {
      toast.error(t("toast.error.shortcutFailed"), { description: registered.error });
      return;
    }
    try {
      await change({ quick_pane_shortcut: next });
    } catch {
      const restored = await commands.updateQuickPaneShortcut(previous).catch(() => ({ status: "error" as const }));
      if (restored.status === "error")
        toast.error(t("toast.error.shortcutRestoreFailed"), {
          description: t("toast.error.shortcutRestoreDescription"),
        });
    }
  }

  return (
    <>
      <Section title={t("preferences.general.notifications")}>
        <Row
          label={t("preferences.general.runNotifications")}
          description={t("preferences.general.runNotificationsDescription")}
        >
          <Switch.Root
            checked={preferences?.run_notifications !== false}
            disabled={disabled}
            onCheckedChange={(on) => change({ run_notifications: on }).catch(() => {})}
            aria-label={t("preferences.general.runNotifications")}
            className="relative h-5 w-9 rounded-full bg-line transition-colors data-[state=checked]:bg-accent disabled:opacity-50"
          >
            <Switch.Thumb className="block h-4 w-4 translate-x-0.5 rounded-full bg-white shadow transition-transform data-[state=checked]:translate-x-[18px] rtl:data-[state=checked]:-translate-x-[18px] rtl:-translate-x-0.5" />
          </Switch.Root>
        </Row>
      </Section>
      <Section title={t("preferences.general.keyboardShortcuts")}>
        <Row
          label={t("preferences.general.quickPaneShortcut")}
          description={t("preferences.general.quickPaneShortcutDescription")}
        >
          <ShortcutRecorder
            value={preferences?.quick_pane_shortcut ?? null}
            defaultShortcut={defaultShortcut}
            disabled={disabled}
            onCommit={commitShortcut}
          />
        </Row>
      </Section>
    </>
  );
}

function AppearancePane() {
  const { t } = useTranslation();
  const { theme, setTheme } = useTheme();
  const { preferences, loaded, saving, change } = useChangePreferences();

  // The list shows the saved language and waits, disabled, while a choice switches and saves (the
  // focus keeper gives it the focus back). Where nothing can be saved (the preferences were not
  // read, or a page outside the program) it shows the language chosen, else the keyboard could
  // never walk past the first choice.
  const [switching, setSwitching] = useState(false);
  const [chosenLanguage, setChosenLanguage] = useState<string | null>(null);
  async function chooseLanguage(value: string) {
    const saved = value === "system" ? null : value;
    setSwitching(true);
    try {
      try {
        await i18next.changeLanguage(await startupLanguage(saved, systemLocale));
      } catch {
        toast.error(t("toast.error.generic"));
        return;
      }
      setChosenLanguage(value);
      // A refused save has shown its toast; the list keeps the saved language.
      if (loaded) await change({ language: saved }).catch(() => {});
    } finally {
      setSwitching(false);
    }
  }
  const savedLanguage = preferences?.language ?? "system";
  const shownLanguage = loaded ? savedLanguage : (chosenLanguage ?? savedLanguage);

  const themes: Theme[] = ["light", "dark", "system"];
  return (
    <Section title={t("preferences.appearance")}>
      <Row
        label={t("preferences.appearance.colorTheme")}
        description={t("preferences.appearance.colorThemeDescription")}
      >
        <div
          className="flex rounded-lg border border-line bg-surface-muted p-0.5"
          role="radiogroup"
          aria-label={t("preferences.appearance.colorTheme")}
        >
          {themes.map((option) => (
            <button
              key={option}
              type="button"
              role="radio"
              aria-checked={theme === option}
              disabled={saving}
              data-testid={`theme-${option}`}
              onClick={() => {
                setTheme(option);
                if (loaded) change({ theme: option }).catch(() => {});
              }}
              className={`h-7 rounded-md px-3 text-xs font-medium transition-colors disabled:opacity-50 ${
                theme === option ? "bg-surface-raised text-ink shadow-sm" : "text-ink-muted hover:text-ink"
              }`}
            >
              {t(`preferences.appearance.theme.${option}`)}
            </button>
          ))}
        </div>
      </Row>
      <Row label={t("preferences.appearance.language")} description={t("preferences.appearance.languageDescription")}>
        <div className="relative">
          <select
            className="h-8 appearance-none rounded-md border border-line bg-surface ps-3 pe-8 text-sm text-ink hover:bg-surface-hover disabled:opacity-50"
            value={shownLanguage}
            disabled={saving || switching}
            onChange={(e) => void chooseLanguage(e.target.value)}
            aria-label={t("preferences.appearance.language")}
            data-testid="language-select"
          >
            <option value="system">{t("preferences.appearance.language.system")}</option>
            {LANGUAGES.map((code) => (
              <option key={code} value={code} lang={code}>
                {LANGUAGE_NAMES[code]}
              </option>
            ))}
          </select>
          <ChevronDown className="pointer-events-none absolute end-2 top-2 h-4 w-4 text-ink-muted" aria-hidden />
        </div>
      </Row>
    </Section>
  );
}

function AccountPane() {
  const { t } = useTranslation();
  const account = useWorkspaceStore((s) => s.account);
  const connection = useConnection();
  const close = useUiStore((s) => s.setPreferencesOpen);
  const signOut = useSignOut(() => close(false));
  return (
    <>
      <BillingSection />
      <Section title={t("preferences.account")}>
        <Row label={t("preferences.account.email")}>
          <span className="text-sm text-ink-muted" dir="ltr">
            {account?.email ?? "—"}
          </span>
        </Row>
        <Row label={t("preferences.account.server")}>
          <span className="text-sm text-ink-muted" dir="ltr">
            {connection.data?.apiUrl ?? "…"}
          </span>
        </Row>
        <Row label={t("ko.sidebar.signOut")} description={t("preferences.account.signOutDescription")}>
          <button
            type="button"
            className={smallButton}
            disabled={!account || signOut.isPending}
            onClick={() => signOut.mutate()}
            data-testid="sign-out"
          >
            {t("ko.sidebar.signOut")}
          </button>
        </Row>
      </Section>
    </>
  );
}

function AboutPane() {
  const { t } = useTranslation();
  const info = useUpdateInfo();
  const openLegal = async (document: "license" | "third_party_notices") => {
    try {
      const opened = await commands.legalOpen(document);
      if (opened.status === "error") throw new Error(opened.error.message);
    } catch {
      toast.error(t("preferences.about.legalUnavailable"));
    }
  };
  return (
    <>
      <Section title={t("preferences.about")}>
        <Row label={t("preferences.about.version")}>
          <span className="font-mono text-sm text-ink-muted">{info.data?.version ?? "…"}</span>
        </Row>
        <UpdatesRow />
      </Section>
      <Section title={t("preferences.about.legal")}>
        <Row label={t("preferences.about.license")} description={t("preferences.about.copyright")}>
          <button type="button" className={smallButton} onClick={() => openLegal("license")}>
            {t("preferences.about.open")}
          </button>
        </Row>
        <Row label={t("preferences.about.notices")} description={t("preferences.about.notices.description")}>
          <button type="button" className={smallButton} onClick={() => openLegal("third_party_notices")}>
            {t("preferences.about.open")}
          </button>
        </Row>
      </Section>
    </>
  );
}

export function SettingsDialog() {
  const { t } = useTranslation();
  const open = useUiStore((s) => s.preferencesOpen);
  const setOpen = useUiStore((s) => s.setPreferencesOpen);
  const stored = useUiStore((s) => s.preferencesPane);
  const setPane = useUiStore((s) => s.setPreferencesPane);
  const signedIn = useWorkspaceStore((s) => s.account !== null);
  const panes: PreferencesPane[] = signedIn
    ? ["general", "appearance", "account", "about"]
    : ["general", "appearance", "about"];
  const pane = panes.includes(stored) ? stored : "general";
  const current = useRef<HTMLButtonElement>(null);

  return (
    <DialogFrame
      open={open}
      onOpenChange={setOpen}
      className="flex h-[min(540px,85vh)] w-[min(760px,calc(100vw-32px))] overflow-hidden"
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        current.current?.focus();
      }}
      testId="settings-dialog"
    >
      <nav className="flex w-52 shrink-0 flex-col gap-0.5 border-e border-line bg-surface-muted p-3">
        <DialogTitle className="mb-3 px-2 pt-1 text-sm font-semibold">{t("preferences.title")}</DialogTitle>
        <DialogDescription hidden>{t("preferences.description")}</DialogDescription>
        {panes.map((p) => (
          <button
            key={p}
            ref={p === pane ? current : undefined}
            type="button"
            aria-current={p === pane ? "page" : undefined}
            onClick={() => setPane(p)}
            data-testid={`pane-${p}`}
            className={`flex h-8 items-center gap-2 rounded-md px-2 text-start text-sm outline-none transition-colors focus:ring-2 focus:ring-focus ${
              p === pane
                ? "bg-surface-hover font-medium text-ink"
                : "text-ink-muted hover:bg-surface-hover hover:text-ink"
            }`}
          >
            {PANE_ICONS[p]}
            {t(`preferences.${p}`)}
          </button>
        ))}
      </nav>
      <div className="min-w-0 flex-1 overflow-y-auto p-6">
        {pane === "general" && <GeneralPane />}
        {pane === "appearance" && <AppearancePane />}
        {pane === "account" && <AccountPane />}
        {pane === "about" && <AboutPane />}
      </div>
    </DialogFrame>
  );
}
