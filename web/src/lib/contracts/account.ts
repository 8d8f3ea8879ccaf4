import { z } from "zod";
import { parseContract } from "../errors";

export interface Account {
  id: string;
  email: string;
  role: string;
  displayName: string;
}

const accountSchema = z.object({ id: z.string().min(1), email: z.string(), role: z.string() });

// The part of the address before the first "@", or the whole address when that part is empty.
function displayNameOf(email: string): string {
  const local = email.split("@", 1)[0] ?? "";
  return local === "" ? email : local;
}

export function parseAccount(payload: unknown): Account {
  const account = parseContract(accountSchema, payload, "account");
  return { ...account, displayName: displayNameOf(account.email) };
}
