// Where the focus goes when what had it leaves with a session: the sidebar's rows and its
// "New session" item are the places the artist works from.

const sessionRows = () => [...document.querySelectorAll<HTMLElement>("[data-testid=session-row]")];
const newSessionItem = () => document.querySelector<HTMLElement>("[data-testid=new-session]");

// After a row's delete dialog: the row itself while it is there, else the row that took its
// place (the next one, else the one before), else "New session". Noted as the dialog opens,
// while the row is still in the list.
export function focusAfterDeleting(id: string): () => HTMLElement | null {
  const rows = sessionRows();
  const at = rows.findIndex((row) => row.dataset.sessionId === id);
  const own = rows[at] ?? null;
  const others = rows.filter((row) => row !== own);
  const next = others[at] ?? others[at - 1] ?? newSessionItem();
  return () => [own, next].find((e) => e?.isConnected) ?? null;
}

// The open session's message field: where the artist goes on once a session is opened.
export const composerField = () => document.querySelector<HTMLElement>("[data-testid=composer-input]");

// After the new-session dialog opened from a button that left with its screen: the new
// session's row, else "New session".
export function focusAfterCreating(id: string | null): HTMLElement | null {
  return sessionRows().find((row) => row.dataset.sessionId === id) ?? newSessionItem();
}
