import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { getClient } from "../../lib/client";
import { showError } from "../../lib/notify";
import { SwitchRow } from "../../lib/ui/switch";
import { ApprovalPrompt, type ApprovalAnswer } from "../../timeline/ApprovalPrompt";
import { secondary } from "../buttons";
import { exampleApproval } from "../example";
import { keepStatus, useSetupStatus } from "../hooks";

type Example = "approved" | "allowed" | "denied" | null;

// What the example's answer would have done.
const exampleLine = ({ approved, forSession }: ApprovalAnswer): Example =>
  !approved ? "denied" : forSession ? "allowed" : "approved";

// The second step: an approval to try, the ask-before-changing switch and where projects go.
export function ScenesStep({
  ask,
  onAsk,
  app,
}: {
  ask: boolean;
  onAsk(on: boolean): void;
  app: { id: string; name: string };
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const status = useSetupStatus();
  const [example, setExample] = useState<Example>(null);
  const [shownAt] = useState(Date.now);
  const approval = useMemo(() => exampleApproval(app.id, shownAt), [app.id, shownAt]);
  const pickRoot = useMutation({
    mutationFn: () => getClient().setup.pickProjectsRoot(),
    // Shows a dialog: a retry would reopen it by itself.
    retry: false,
    onSuccess: (answer) => keepStatus(client, answer),
    onError: showError,
  });
  return (
    <>
      <p className="text-sm text-ink-muted">{t("ko.setup.scenes.body")}</p>
      <div className="mt-4" data-testid="setup-example">
        <ApprovalPrompt
          app={app.name}
          approval={approval}
          inset={false}
          answered={example !== null}
          onAnswer={(answer) => setExample(exampleLine(answer))}
        />
      </div>
      <p className="mt-2 min-h-5 text-[13px] text-ink-muted" role="status" data-testid="setup-example-result">
        {example ? t(`ko.setup.scenes.${example}`) : ""}
      </p>
      <div className="mt-3">
        <SwitchRow
          label={t("ko.setup.scenes.ask")}
          hint={t(ask ? "ko.setup.scenes.askOn" : "ko.setup.scenes.askOff")}
          checked={ask}
          onChange={onAsk}
          testId="setup-ask"
        />
      </div>
      <div className="mt-4 flex items-center gap-3 rounded-lg border border-line px-3 py-2.5">
        <span className="min-w-0 flex-1">
          <span className="block text-[13px] font-medium text-ink">{t("ko.setup.scenes.savedIn")}</span>
          <span
            className="block truncate text-xs text-ink-muted"
            dir="ltr"
            title={status.data?.projects_root}
            data-testid="setup-root"
          >
            {status.data?.projects_root ?? "…"}
          </span>
        </span>
        <button
          type="button"
          className={`${secondary} h-8 text-[13px]`}
          disabled={pickRoot.isPending}
          onClick={() => pickRoot.mutate()}
          data-testid="setup-change-root"
        >
          {t("ko.setup.scenes.change")}
        </button>
      </div>
      <p className="mt-3 text-xs text-ink-muted">{t("ko.setup.scenes.scripts")}</p>
    </>
  );
}
