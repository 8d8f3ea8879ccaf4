import { useTranslation } from "react-i18next";
import { useAppsStore } from "../computer/apps-store";
import { useSignOut } from "../account/queries";
import { billingNeedsAttention, USAGE_ATTENTION_PERCENT, type BillingSummary } from "../lib/contracts/billing";
import { currentPlatform } from "../lib/host";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { Menu, MenuContent, MenuItem, MenuLabel, MenuSeparator, MenuTrigger, useAfterMenuClose } from "../lib/ui/menu";
import { shortcutDisplay } from "../settings/shortcut";
import { useBilling } from "../updates/hooks";

const SETTINGS_SHORTCUT = "CommandOrControl+,";

function UsageWindow({ name, window }: { name: "session" | "week"; window: BillingSummary["usage"]["session"] }) {
  const { t } = useTranslation();
  return (
    <span className="block">
      <span className="flex items-baseline justify-between gap-3">
        <span>{t(`ko.billing.${name}`)}</span>
        <span className="text-ink-muted tabular-nums">
          {window.limited ? t("ko.billing.percent", { percent: window.usedPercent }) : t(`ko.billing.noLimit.${name}`)}
        </span>
      </span>
      {window.limited && (
        <span className="mt-1 block h-1 overflow-hidden rounded-full bg-line" role="presentation">
          <span
            className={`block h-full rounded-full ${window.usedPercent >= USAGE_ATTENTION_PERCENT ? "bg-warning-ink" : "bg-accent"}`}
            style={{ width: `${window.usedPercent}%` }}
          />
        </span>
      )}
    </span>
  );
}

// The usage above the menu's actions, for an account with a plan or without limits.
function UsageItem({ summary, onSelect }: { summary: BillingSummary | null; onSelect(): void }) {
  const { t } = useTranslation();
  if (!summary || (!summary.plan && !summary.unlimited)) return null;
  return (
    <>
      <MenuItem onSelect={onSelect} testId="account-menu-usage">
        {summary.unlimited ? (
          <span className="flex flex-1 justify-between gap-3 py-1">
            <span>{t("ko.billing.usage")}</span>
            <span className="text-ink-muted">{t("ko.billing.unlimited")}</span>
          </span>
        ) : (
          <span className="block flex-1 space-y-1.5 py-1.5">
            <UsageWindow name="session" window={summary.usage.session} />
            <UsageWindow name="week" window={summary.usage.week} />
          </span>
        )}
      </MenuItem>
      <MenuSeparator />
    </>
  );
}

// The sidebar's footer: who is signed in, and a menu with the usage, Settings and Sign out.
export function AccountMenu() {
  const { t } = useTranslation();
  const account = useWorkspaceStore((s) => s.account);
  const openSettings = useUiStore((s) => s.setPreferencesOpen);
  const openPreferences = useUiStore((s) => s.openPreferences);
  const { later, onCloseAutoFocus } = useAfterMenuClose();
  const billing = useBilling();
  const signOut = useSignOut();
  if (!account) return null;
  const summary = billing.data ?? null;
  const attention = billingNeedsAttention(summary);
  return (
    <Menu>
      <MenuTrigger asChild>
        <button
          type="button"
          className="m-2 flex items-center gap-2.5 rounded-lg p-2 text-start outline-none hover:bg-surface-hover focus-visible:ring-2 focus-visible:ring-focus data-[state=open]:bg-surface-hover"
          data-testid="account-row"
        >
          <span className="relative flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-accent text-xs font-semibold text-accent-ink">
            {account.displayName.slice(0, 1).toUpperCase()}
            {attention && (
              <span
                className="absolute -end-0.5 -top-0.5 h-2.5 w-2.5 rounded-full border-2 border-surface-muted bg-warning-ink"
                role="img"
                aria-label={t("ko.billing.attention")}
                title={t("ko.billing.attention")}
                data-testid="billing-attention"
              />
            )}
          </span>
          <span className="min-w-0">
            <span className="block truncate text-sm font-medium text-ink" dir="auto">
              {account.displayName}
            </span>
            <span className="block truncate text-xs text-ink-muted" dir="ltr">
              {account.email}
            </span>
          </span>
        </button>
      </MenuTrigger>
      <MenuContent side="top" onCloseAutoFocus={onCloseAutoFocus} testId="account-menu">
        <MenuLabel>
          <span dir="ltr">{account.email}</span>
        </MenuLabel>
        <UsageItem summary={summary} onSelect={later(() => openPreferences("account"))} />
        <MenuItem onSelect={later(() => openSettings(true))} testId="account-menu-settings">
          <span className="flex-1">{t("ko.sidebar.settings")}</span>
          <kbd className="font-sans text-[11px] text-ink-faint" dir="ltr">
            {shortcutDisplay(SETTINGS_SHORTCUT, currentPlatform())}
          </kbd>
        </MenuItem>
        <MenuItem onSelect={later(() => useAppsStore.getState().setSetupOpen(true))} testId="account-menu-setup">
          {t("menu.setUpApps")}
        </MenuItem>
        <MenuSeparator />
        <MenuItem onSelect={() => signOut.mutate()} disabled={signOut.isPending} testId="account-menu-sign-out">
          {t("ko.sidebar.signOut")}
        </MenuItem>
      </MenuContent>
    </Menu>
  );
}
