import { toast } from "sonner";
import { commands } from "./commands";
import { errorText, isUpdateRequiredError } from "./errors";

export type NotifyType = "info" | "success" | "warning" | "error";

export interface NotifyOptions {
  type?: NotifyType;
  native?: boolean;
  duration?: number;
}

function showToast(type: NotifyType, text: string, duration?: number): void {
  toast[type](text, duration === undefined ? undefined : { duration });
}

// A system notification; rejects when it could not be sent (an error answer included).
export async function sendNativeNotification(title: string, message: string | null): Promise<void> {
  const sent = await commands.sendNativeNotification(title, message);
  if (sent.status === "error") throw new Error(sent.error);
}

// A toast, or a system notification that falls back to an error toast when it cannot be sent.
export async function notify(title: string, message?: string | null, options: NotifyOptions = {}): Promise<void> {
  const text = message ? `${title}: ${message}` : title;
  if (!options.native) {
    showToast(options.type ?? "info", text, options.duration);
    return;
  }
  try {
    await sendNativeNotification(title, message ?? null);
  } catch {
    showToast("error", text, options.duration);
  }
}

// The default answer to a failed action; the update-required refusal opens its own flow instead.
export function showError(error: unknown): void {
  if (isUpdateRequiredError(error)) return;
  toast.error(errorText(error));
}
