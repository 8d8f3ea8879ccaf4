import type { ParserWorker } from "./parser";

export function threadWorker(): { start: () => ParserWorker; stop: () => void };
