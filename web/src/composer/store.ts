import { create } from "zustand";
import type { ReasoningLevel } from "../lib/contracts/run";

export interface ComposerState {
  // null: the service's default model, and the model's default thinking.
  model: string | null;
  reasoning: ReasoningLevel | null;
  // Text waiting to go in front of the open session's draft.
  insert: string | null;
  drafts: Record<string, string>;
  // The service refused a request until Korimel is updated.
  updateRequired: boolean;
  setModel(model: string | null): void;
  setReasoning(reasoning: ReasoningLevel | null): void;
  requestInsert(text: string | null): void;
  setDraft(sessionId: string, text: string): void;
  setUpdateRequired(required: boolean): void;
}

// One model and thinking choice for every session; the drafts live as long as the page.
export const useComposerStore = create<ComposerState>()((set) => ({
  model: null,
  reasoning: null,
  insert: null,
  drafts: {},
  updateRequired: false,
  setModel: (model) => set({ model }),
  setReasoning: (reasoning) => set({ reasoning }),
  requestInsert: (insert) => set({ insert }),
  setDraft: (sessionId, text) =>
    set((s) => {
      if (text === "") {
        if (!(sessionId in s.drafts)) return s;
        const drafts = { ...s.drafts };
        delete drafts[sessionId];
        return { drafts };
      }
      return { drafts: { ...s.drafts, [sessionId]: text } };
    }),
  setUpdateRequired: (updateRequired) => set({ updateRequired }),
}));
