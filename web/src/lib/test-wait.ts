// The page tests' waits are for a condition, never a measure of speed: a machine loaded to several
// times its cores takes seconds where a quiet one takes milliseconds, so a wait lasts as long as
// its test may, not the libraries' default second.
export const WAIT = { timeout: 30_000 };
