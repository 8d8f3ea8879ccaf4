import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { Answer, answerFor, forgetAnswers } from "./answer";
import { forgetKept } from "./cache";
import { drawnGroups, type GroupState } from "./layout";
import { dropAnswer, dropQueue, schedule, want } from "./queue";

// Everything known is forgotten and the parser's work dropped (tests start each case afresh).
// `stored`: what is kept across a reload too; without it, as the page reloaded.
export function forgetParses(stored = true): void {
  dropQueue();
  forgetAnswers();
  forgetKept(stored);
}

// The groups of an answer's text and how each is drawn, parsing what its drawing waits for.
// `id` (the item's) keeps what is known of the answer while its row is drawn again; without one
// the drawing's own. `order` ranks it among the answers (newest first), `visible` tells whether
// it is on screen.
export function useAnswerBlocks({
  id,
  text,
  order = "",
  visible = true,
  streaming,
}: {
  id?: string;
  text: string;
  order?: string;
  visible?: boolean;
  streaming: boolean;
}): { groups: (readonly string[])[]; states: GroupState[] } {
  const [own] = useState(() => new Answer());
  const answer = useMemo(() => (id === undefined ? own : answerFor(id)), [id, own]);
  const version = useSyncExternalStore(answer.subscribe, answer.snapshot);
  const groups = useMemo(() => answer.groups(text), [answer, text]);
  const states = useMemo(
    () => drawnGroups(answer, groups, streaming),
    // The answer's version is what changes when its parses come.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [answer, groups, streaming, version],
  );

  useEffect(() => {
    answer.mounted += 1;
    return () => {
      answer.mounted -= 1;
      if (answer.mounted === 0) {
        answer.release();
        dropAnswer(answer);
      }
    };
  }, [answer]);

  useEffect(() => {
    answer.order = order;
    answer.visible = visible;
    schedule();
  }, [answer, order, visible]);

  useEffect(() => {
    want(answer, groups, states, streaming);
    const last = states.at(-1);
    const block = groups.at(-1)?.at(-1);
    if (!last || block === undefined) return;
    const drawn = last.drawn.at(-1)!;
    if (drawn.kind !== "text" || !drawn.pending) {
      answer.lastDrawn = { index: groups.reduce((n, group) => n + group.length, 0) - 1, block, drawn };
    }
  }, [answer, groups, states, streaming]);

  return { groups, states };
}
