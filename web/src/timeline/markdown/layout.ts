import type { Element } from "hast";
import { proseParagraph } from "./blocks";
import { MAX_ELEMENTS, MAX_RUN, type BlockTree } from "./bounds";

// How an answer's blocks are drawn under the elements one answer may draw.

// How one block is drawn: its parsed box, its text as a paragraph (prose, drawn without the
// parser as the parser would), or its text as written (past a limit, or while its parse is
// pending).
export type Drawn =
  // `standIn`: the tree of the shorter text the block grew from, shown while its own parse runs.
  | { kind: "tree"; tree: Element; elements: number; standIn?: boolean }
  | { kind: "prose"; text: string }
  | { kind: "text"; pending: boolean };

const TEXT: Drawn = { kind: "text", pending: false };
const PENDING: Drawn = { kind: "text", pending: true };
// A box and its paragraph.
const PROSE_ELEMENTS = 2;

// What is known of a group's blocks (the parser's outcome, or undefined while pending; null for
// prose) and how they are drawn given the elements drawn before the group.
export interface GroupState {
  known: (BlockTree | null | undefined)[];
  // Blocks past the elements an answer may draw, before they are known: drawn as their text.
  full: boolean[];
  before: number;
  drawn: Drawn[];
  after: number;
}

// What the layout needs of an answer: how the parser drew each block, the states of its groups
// as last laid out, and its last block as last drawn.
export interface LaidOut {
  outcome(block: string, index: number): BlockTree | undefined;
  states: WeakMap<readonly string[], GroupState>;
  lastDrawn: { index: number; block: string; drawn: Drawn } | null;
}

// Each block's paragraph when it is prose, LONG_PROSE when it is prose longer than one element
// may hold (the parser's tree of it would be refused for its long text, so it is drawn as text in
// pieces without asking the parser, which spent 20 s on 256 KB of short lines to come to that),
// null when the parser must draw it.
export const LONG_PROSE = Symbol("long prose");
export type Prose = string | typeof LONG_PROSE | null;
const proseOfGroup = new WeakMap<readonly string[], Prose[]>();

export function proseOf(group: readonly string[]): Prose[] {
  let prose = proseOfGroup.get(group);
  if (!prose) {
    prose = group.map((block) => {
      const text = proseParagraph(block);
      return text !== null && text.length > MAX_RUN ? LONG_PROSE : text;
    });
    proseOfGroup.set(group, prose);
  }
  return prose;
}

// How each group of an answer is drawn. No more than MAX_ELEMENTS an answer are drawn as
// elements; a block past them is drawn as its text.
export function drawnGroups(answer: LaidOut, groups: readonly (readonly string[])[], streaming: boolean): GroupState[] {
  let used = 0;
  let index = 0;
  const previousLast = answer.lastDrawn;
  return groups.map((group, g) => {
    const prose = proseOf(group);
    const known = group.map((block, i) => (prose[i] !== null ? null : answer.outcome(block, index + i)));
    let state = answer.states.get(group);
    const pendingLast = g === groups.length - 1 && streaming && known.includes(undefined);
    if (
      !state ||
      state.before !== used ||
      pendingLast ||
      state.known.length !== known.length ||
      state.known.some((tree, i) => tree !== known[i])
    ) {
      const drawn: Drawn[] = [];
      const full: boolean[] = [];
      let after = used;
      group.forEach((block, i) => {
        full.push(after + 1 > MAX_ELEMENTS);
        const text = prose[i];
        if (text === LONG_PROSE) {
          drawn.push(TEXT);
          return;
        }
        if (text !== null) {
          const fits = after + PROSE_ELEMENTS <= MAX_ELEMENTS;
          drawn.push(fits ? { kind: "prose", text } : TEXT);
          if (fits) after += PROSE_ELEMENTS;
          return;
        }
        const tree = known[i];
        let next: Drawn = tree || full[i] ? TEXT : PENDING;
        if (tree?.tree) {
          next = { kind: "tree", tree: tree.tree, elements: tree.elements };
        } else if (
          !tree &&
          previousLast?.index === index + i &&
          previousLast.drawn.kind === "tree" &&
          block.startsWith(previousLast.block)
        ) {
          next = { ...previousLast.drawn, standIn: true };
        }
        if (next.kind === "tree" && after + next.elements > MAX_ELEMENTS) next = TEXT;
        if (next.kind === "tree") after += next.elements;
        drawn.push(next);
      });
      state = { known, full, before: used, drawn, after };
      answer.states.set(group, state);
    }
    used = state.after;
    index += group.length;
    return state;
  });
}
