import { FileQuestion, ImageOff } from "lucide-react";
import { useMemo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Spinner } from "../lib/ui/spinner";
import { toBase64 } from "../lib/base64";
import { imageMediaType } from "./assets";
import { useArtifactBytes } from "./file-queries";
import { baseName } from "./links";

export function MissingBox({ icon, text, testId }: { icon: ReactNode; text: string; testId: string }) {
  return (
    <div
      className="flex aspect-[4/3] w-full flex-col items-center justify-center gap-2 rounded-md border border-dashed border-line px-4 text-center text-xs text-ink-muted"
      data-testid={testId}
    >
      {icon}
      <p>{text}</p>
    </div>
  );
}

export function ImagePreview({ path }: { path: string }) {
  const { t } = useTranslation();
  const type = imageMediaType(baseName(path));
  const bytes = useArtifactBytes(type ? path : null);
  const source = useMemo(
    () => (type && bytes.data ? `data:${type};base64,${toBase64(bytes.data)}` : null),
    [type, bytes.data],
  );
  // Only pictures are drawn here; any other file the native side would read (a model) is no
  // picture, and it must not spin for ever.
  if (!type)
    return (
      <MissingBox
        icon={<FileQuestion className="h-5 w-5" aria-hidden />}
        text={t("ko.preview.cantPreview")}
        testId="preview-unsupported"
      />
    );
  if (bytes.isError)
    return (
      <MissingBox
        icon={<ImageOff className="h-5 w-5" aria-hidden />}
        text={t("ko.preview.imageMissing")}
        testId="image-missing"
      />
    );
  if (!source) return <Spinner boxed size="lg" testId="preview-loading" />;
  return (
    <img
      src={source}
      alt={baseName(path)}
      decoding="async"
      className="aspect-[4/3] w-full rounded-md bg-surface-muted object-contain"
      data-testid="preview-image"
    />
  );
}
