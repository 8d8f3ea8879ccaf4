import { useMutation, useQueryClient } from "@tanstack/react-query";
import { Check } from "lucide-react";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import { errorText, KorimelApiError } from "../lib/errors";
import { workspaceListQuery } from "../lib/executor";
import { showError } from "../lib/notify";
import { primaryButton, QuestionCard, secondaryButton } from "./card-ui";
import { isolate, providerList } from "./library";
import { useOpenSessionFolder } from "./session-folder";
import type { AssetDecision, AssetQuestionItem } from "../lib/runs/types";

const isGone = (error: unknown) => error instanceof KorimelApiError && (error.status === 404 || error.status === 409);

function FailureLine({ error }: { error: unknown }) {
  const { t } = useTranslation();
  if (!error) return null;
  return (
    <p className="text-xs text-red-600 dark:text-red-400" role="alert" data-testid="asset-question-error">
      {isGone(error) ? t("ko.library.question.gone") : errorText(error)}
    </p>
  );
}

function Answered({ item, error }: { item: AssetQuestionItem; error: unknown }) {
  const { t } = useTranslation();
  const query = isolate(item.query);
  const text =
    item.status === "ended"
      ? t("ko.library.question.ended", { query })
      : t(`ko.library.question.answered.${item.status}`, { query });
  return (
    <div className="space-y-1 px-2" data-testid="asset-question" data-status={item.status}>
      <p className="flex items-start gap-2 text-xs text-ink-muted">
        {item.status !== "ended" && (
          <span className="text-emerald-700 dark:text-emerald-400" aria-hidden>
            ✓
          </span>
        )}
        <span className="min-w-0" dir="auto">
          {text}
        </span>
      </p>
      <FailureLine error={error} />
    </div>
  );
}

// The service asks whether to look in the free libraries before building an asset.
export function AssetQuestionCard({ item }: { item: AssetQuestionItem }) {
  const { t, i18n } = useTranslation();
  const queryClient = useQueryClient();
  const checkboxId = useId();
  const { sessionId, folder } = useOpenSessionFolder();
  const [always, setAlways] = useState(false);
  const offerAlways = folder !== null && folder.assets !== "always";
  const answer = useMutation({
    // NOTE: Never retried: the client sends the answer once, and the question waits for the
    // artist, not for the connection; a failure stays on the card for the next answer.
    retry: false,
    mutationFn: async (decision: AssetDecision) => {
      if (decision === "search" && always && folder && folder.assets !== "always") {
        // Remembering the choice is a convenience: the answer goes on without it.
        await getClient()
          .executor.setAssets(folder.id, "always")
          .catch(showError)
          .finally(() => void queryClient.invalidateQueries({ queryKey: workspaceListQuery.queryKey }));
      }
      await getClient().library.answer(sessionId ?? "", item.runId, item.requestId, decision);
    },
  });
  if (item.status !== "waiting") return <Answered item={item} error={answer.error} />;
  const busy = answer.isPending;
  return (
    <QuestionCard testId="asset-question">
      <div className="space-y-1">
        <h3 className="font-semibold text-ink">{t(`ko.library.question.title.${item.assetKind}`)}</h3>
        <p className="text-ink-muted" dir="auto">
          {t("ko.library.question.body", {
            providers: isolate(providerList(item.providers, i18n.language)),
            query: isolate(item.query),
          })}
        </p>
      </div>
      {offerAlways && (
        <label htmlFor={checkboxId} className="flex w-fit items-center gap-2 text-ink">
          {/* Drawn here: the web view draws a native box in the system's light look whatever the theme. */}
          <span className="relative inline-flex h-4 w-4 shrink-0">
            <input
              id={checkboxId}
              type="checkbox"
              className="peer h-4 w-4 appearance-none rounded-[3px] border border-ink-faint bg-surface checked:border-accent checked:bg-accent focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-focus disabled:opacity-50"
              checked={always}
              disabled={busy}
              onChange={(e) => setAlways(e.target.checked)}
              data-testid="asset-question-always"
            />
            <Check
              className="pointer-events-none absolute inset-0 m-auto h-3 w-3 text-accent-ink opacity-0 peer-checked:opacity-100"
              strokeWidth={3}
              aria-hidden
            />
          </span>
          {t("ko.library.question.always")}
        </label>
      )}
      <div className="flex flex-wrap gap-2">
        <button
          type="button"
          className={primaryButton}
          disabled={busy}
          onClick={() => answer.mutate("search")}
          data-testid="asset-question-search"
        >
          {t("ko.library.question.search")}
        </button>
        <button
          type="button"
          className={secondaryButton}
          disabled={busy}
          onClick={() => answer.mutate("build")}
          data-testid="asset-question-build"
        >
          {t("ko.library.question.build")}
        </button>
      </div>
      <FailureLine error={answer.error} />
    </QuestionCard>
  );
}
