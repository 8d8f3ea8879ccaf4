import { ComputersSection } from "./ComputersSection";
import { ProjectSection } from "./ProjectSection";
import { TroubleshootingSection } from "./TroubleshootingSection";

// The project, computers and troubleshooting sections in the middle pane of the Apps view.
export function ProjectPane() {
  return (
    <main className="min-h-0 flex-1 overflow-x-hidden overflow-y-auto" data-testid="project-pane">
      <div className="mx-auto flex max-w-2xl flex-col gap-8 px-6 py-6">
        <ProjectSection />
        <ComputersSection />
        <TroubleshootingSection apps={[]} />
      </div>
    </main>
  );
}
