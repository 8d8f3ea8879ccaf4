import { useQuery } from "@tanstack/react-query";
import { Check, ChevronDown, Eye } from "lucide-react";
import { DropdownMenu } from "radix-ui";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { getClient } from "../lib/client";
import type { AgentModel, AgentModels, ReasoningLevel } from "../lib/contracts/run";
import { queryKeys } from "../lib/query";
import { Menu, MenuContent, MenuLabel, MenuSeparator, MenuTrigger } from "../lib/ui/menu";
import { useComposerStore } from "../lib/stores/composer-store";

const MODELS_FRESH_MS = 300_000;
const MODELS_RETRY_MS = 30_000;

export function useAgentModels() {
  return useQuery({
    queryKey: queryKeys.agentModels,
    queryFn: () => getClient().agentModels(),
    staleTime: MODELS_FRESH_MS,
    refetchInterval: (query) => (query.state.status === "error" ? MODELS_RETRY_MS : false),
  });
}

// The chosen model while the service still offers it, else its default (which it may not list).
export function currentModel(models: AgentModels, chosen: string | null): AgentModel {
  const id = chosen !== null && models.models.some((m) => m.id === chosen) ? chosen : models.defaultModel;
  return models.models.find((m) => m.id === id) ?? { id, label: id, maker: "", reasoning: true, inputs: ["text"] };
}

const itemClass =
  "flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 text-sm outline-none select-none data-[highlighted]:bg-surface-hover data-[disabled]:opacity-50";

// Drawn again only when its own state changes: the composer around it redraws with every key.
export const ModelPicker = memo(function ModelPicker({ runActive }: { runActive: boolean }) {
  const { t } = useTranslation();
  const models = useAgentModels();
  const model = useComposerStore((s) => s.model);
  const reasoning = useComposerStore((s) => s.reasoning);
  const setModel = useComposerStore((s) => s.setModel);
  const setReasoning = useComposerStore((s) => s.setReasoning);
  if (!models.data) {
    return (
      <span
        className="shrink-0 text-xs text-ink-muted"
        title={t("ko.composer.modelsUnavailable")}
        data-testid="model-default"
      >
        {t("ko.composer.reasoning.default")}
      </span>
    );
  }
  const list = models.data;
  const current = currentModel(list, model);
  const level: ReasoningLevel | null = reasoning ?? list.defaultReasoning;
  const thinking = current.reasoning
    ? t(level ? `ko.composer.reasoning.${level}` : "ko.composer.reasoning.default")
    : t("ko.composer.reasoning.builtIn");
  const makers = [...new Set(list.models.map((m) => m.maker))];
  return (
    <Menu>
      <MenuTrigger asChild>
        <button
          type="button"
          className="flex shrink-0 items-center gap-1 rounded-md px-1.5 py-0.5 text-xs text-ink-muted hover:bg-surface-hover hover:text-ink focus-visible:outline-2 focus-visible:outline-focus disabled:opacity-50"
          title={t("ko.composer.modelPicker")}
          // The name starts with what the button shows, so it can be called by what is seen.
          aria-label={`${current.label} · ${thinking}: ${t("ko.composer.modelPicker")}`}
          disabled={runActive}
          data-testid="model-picker"
        >
          <span dir="auto">{current.label}</span>
          <span aria-hidden>·</span>
          <span>{thinking}</span>
          <ChevronDown className="h-3 w-3" aria-hidden />
        </button>
      </MenuTrigger>
      <MenuContent align="end" side="top" testId="model-menu">
        <MenuLabel>{t("ko.composer.model")}</MenuLabel>
        <DropdownMenu.RadioGroup
          value={current.id}
          onValueChange={(id) => setModel(id === list.defaultModel ? null : id)}
        >
          {makers.map((maker) => (
            <DropdownMenu.Group key={maker}>
              {maker && (
                <div className="px-2 pt-1.5 text-[11px] font-medium tracking-wide text-ink-faint uppercase">
                  {maker}
                </div>
              )}
              {list.models
                .filter((d) => d.maker === maker)
                .map((d) => (
                  <DropdownMenu.RadioItem key={d.id} value={d.id} className={itemClass} data-testid={`model-${d.id}`}>
                    <span className="w-3.5">
                      <DropdownMenu.ItemIndicator>
                        <Check className="h-3.5 w-3.5" aria-hidden />
                      </DropdownMenu.ItemIndicator>
                    </span>
                    <span className="flex-1" dir="auto">
                      {d.label}
                    </span>
                    {d.inputs.includes("image") && (
                      <Eye className="h-3.5 w-3.5 text-ink-muted" aria-label={t("ko.composer.seesImages")} />
                    )}
                    {d.id === list.defaultModel && (
                      <span className="text-xs text-ink-faint">{t("ko.composer.defaultTag")}</span>
                    )}
                  </DropdownMenu.RadioItem>
                ))}
            </DropdownMenu.Group>
          ))}
        </DropdownMenu.RadioGroup>
        <MenuSeparator />
        <MenuLabel>{t("ko.composer.thinking")}</MenuLabel>
        {current.reasoning ? (
          <DropdownMenu.RadioGroup
            value={reasoning ?? "default"}
            onValueChange={(v) => setReasoning(v === "default" ? null : (v as ReasoningLevel))}
          >
            {(["default", ...list.reasoningLevels] as const).map((v) => (
              <DropdownMenu.RadioItem key={v} value={v} className={itemClass} data-testid={`thinking-${v}`}>
                <span className="w-3.5">
                  <DropdownMenu.ItemIndicator>
                    <Check className="h-3.5 w-3.5" aria-hidden />
                  </DropdownMenu.ItemIndicator>
                </span>
                {t(`ko.composer.reasoning.${v}`)}
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
        ) : (
          <p className="max-w-60 px-2 py-1.5 text-xs text-ink-muted">{t("ko.composer.reasoning.notAdjustable")}</p>
        )}
      </MenuContent>
    </Menu>
  );
});
