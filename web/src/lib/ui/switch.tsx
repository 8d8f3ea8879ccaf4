import { Switch } from "radix-ui";
import { useId, type ReactNode } from "react";

const root =
  "relative h-5 w-9 shrink-0 rounded-full bg-line outline-none transition-colors focus-visible:ring-2 focus-visible:ring-focus focus-visible:ring-offset-1 disabled:opacity-50 data-[state=checked]:bg-accent";
const thumb =
  "block h-4 w-4 translate-x-0.5 rounded-full bg-white shadow transition-transform data-[state=checked]:translate-x-[18px] rtl:-translate-x-0.5 rtl:data-[state=checked]:-translate-x-[18px]";

// A switch alone, named for assistive technology; the line around it says the rest.
export function Toggle({
  label,
  checked,
  disabled = false,
  onChange,
  testId,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(checked: boolean): void;
  testId?: string;
}) {
  return (
    <Switch.Root
      aria-label={label}
      checked={checked}
      disabled={disabled}
      onCheckedChange={onChange}
      className={root}
      data-testid={testId}
    >
      <Switch.Thumb className={thumb} />
    </Switch.Root>
  );
}

interface SwitchRowProps {
  label: ReactNode;
  // Read with the switch as its description.
  hint?: ReactNode;
  checked: boolean;
  disabled?: boolean;
  onChange(checked: boolean): void;
  testId?: string;
}

// A labelled on/off switch with its hint under the label; the switch sits at the line's end.
export function SwitchRow({ label, hint, checked, disabled = false, onChange, testId }: SwitchRowProps) {
  const id = useId();
  return (
    <div className="flex items-start gap-3">
      <div className="min-w-0 flex-1">
        <label htmlFor={id} className="block text-[13px] font-medium text-ink">
          {label}
        </label>
        {hint && (
          <p id={`${id}-hint`} className="mt-0.5 text-xs text-ink-muted">
            {hint}
          </p>
        )}
      </div>
      <Switch.Root
        id={id}
        checked={checked}
        disabled={disabled}
        onCheckedChange={onChange}
        aria-describedby={hint ? `${id}-hint` : undefined}
        className={`mt-0.5 ${root}`}
        data-testid={testId}
      >
        <Switch.Thumb className={thumb} />
      </Switch.Root>
    </div>
  );
}
