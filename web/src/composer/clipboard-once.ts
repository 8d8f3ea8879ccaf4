import type { ClipboardView } from "./rules";

// One paste's clipboard data, each type read from the engine at most once. The engine reads the
// whole system clipboard again for every read, whatever type is asked for: ten megabytes of text
// cost seconds each time. A type the paste does not list is not read at all, except plain text,
// which the engine hands over without listing it.
export function clipboardOnce(data: DataTransfer): ClipboardView & { files: File[] } {
  const types = [...data.types];
  const read = new Map<string, string>();
  return {
    types,
    files: [...data.files],
    getData(type) {
      if (type !== "text/plain" && !types.includes(type)) return "";
      if (!read.has(type)) read.set(type, data.getData(type));
      return read.get(type) ?? "";
    },
  };
}
