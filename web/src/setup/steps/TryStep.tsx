import { useState } from "react";
import { useTranslation } from "react-i18next";
import { inputClass } from "../../lib/ui/field";
import { Spinner } from "../../lib/ui/spinner";
import { runAppTest } from "../../apps/hooks";
import { appLabel, problemKey, testLine, testProblem, testSeconds, type AppView } from "../../apps/model";
import { secondary } from "../buttons";
import { tryCandidates } from "../machine";

function TestResult({ view }: { view: AppView }) {
  const { t } = useTranslation();
  const test = view.test;
  if (!test) return null;
  const line = testLine(test);
  if (line?.kind === "running") return <p className="text-ink-muted">{t(line.key, { app: view.name })}</p>;
  if (test.status === "passed") {
    const preview = test.result?.preview;
    return (
      <>
        <p className="text-ink" data-testid="setup-test-passed">
          {t("ko.setup.try.passed", {
            app: appLabel(view.name, view.inUse),
            seconds: testSeconds(test.result?.seconds ?? 0),
          })}
        </p>
        {preview && (
          <img
            src={preview}
            alt={t("ko.apps.testPreview")}
            className="mt-3 max-h-48 rounded-md border border-line"
            data-testid="setup-test-preview"
          />
        )}
      </>
    );
  }
  if (line?.kind === "cannot_test") return <p className="text-ink-muted">{t(line.key)}</p>;
  const problem = testProblem(test);
  if (!problem) return null;
  return (
    <>
      <p className="text-danger">{t(problemKey(problem), { app: view.name })}</p>
      <p className="mt-1 text-ink-muted">{t("ko.setup.try.failedHint")}</p>
    </>
  );
}

// The third step: a test run inside one of the applications found.
export function TryStep({ views }: { views: AppView[] }) {
  const { t } = useTranslation();
  const [picked, setPicked] = useState<string | null>(null);
  const { candidates, shown } = tryCandidates(views, picked);
  if (!shown)
    return (
      <p className="text-sm text-ink-muted" data-testid="setup-no-apps">
        {t("ko.setup.try.noApps")}
      </p>
    );
  const running = shown.test?.status === "running";
  return (
    <>
      <p className="text-sm text-ink-muted">{t("ko.setup.try.body")}</p>
      <div className="mt-4 flex flex-wrap items-end gap-3">
        {candidates.length > 1 && (
          <label className="block">
            <span className="mb-1.5 block text-[13px] font-medium text-ink">{t("ko.setup.try.app")}</span>
            <select
              className={`${inputClass} w-auto`}
              value={shown.id}
              disabled={running}
              onChange={(e) => setPicked(e.target.value)}
              data-testid="setup-try-app"
            >
              {candidates.map((a) => (
                <option key={a.id} value={a.id}>
                  {appLabel(a.name, a.inUse)}
                </option>
              ))}
            </select>
          </label>
        )}
        <button
          type="button"
          className={secondary}
          disabled={running}
          onClick={() => void runAppTest(shown.id)}
          data-testid="setup-test"
        >
          {running && <Spinner />}
          {t("ko.setup.try.button", { app: shown.name })}
        </button>
      </div>
      <div className="mt-4 text-sm" aria-live="polite" data-testid="setup-test-result">
        <TestResult view={shown} />
      </div>
    </>
  );
}
