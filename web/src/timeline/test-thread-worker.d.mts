import type { ParserWorker } from "./markdown-parser";

export function threadWorker(): { start: () => ParserWorker; stop: () => void };
