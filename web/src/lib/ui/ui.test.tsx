// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { initI18n } from "../i18n";
import { DialogDescription, DialogFrame, DialogTitle } from "./dialog";
import { Field } from "./field";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "./menu";
import { ProgressBar } from "./progress";
import { Spinner } from "./spinner";

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });
beforeAll(() => initI18n("en"));
afterEach(cleanup);

describe("a field", () => {
  it.each([
    ["nothing under it", {}, null, false],
    ["a hint", { hint: "At least 8" }, "name-hint", false],
    ["an error", { error: "Taken" }, "name-error", true],
    ["both", { hint: "At least 8", error: "Taken" }, "name-hint name-error", true],
  ])("with %s is labelled and described by its lines", (_, lines, describedBy, invalid) => {
    render(
      <Field id="name" label="Name" {...lines}>
        {(control) => <input {...control} />}
      </Field>,
    );
    const input = screen.getByLabelText("Name");
    expect(input.getAttribute("aria-describedby")).toBe(describedBy);
    expect(input.getAttribute("aria-invalid")).toBe(invalid ? "true" : null);
    for (const id of describedBy?.split(" ") ?? []) expect(document.getElementById(id)?.textContent).not.toBe("");
  });
});

function Opener({ busy = false }: { busy?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <DialogFrame open={open} onOpenChange={setOpen} busy={busy} testId="frame">
        <DialogTitle>Rename</DialogTitle>
        <DialogDescription>A new name</DialogDescription>
        <input aria-label="inside" />
      </DialogFrame>
    </>
  );
}

describe("a dialog frame", () => {
  it("is named by its title and description, closes by its close control and gives focus back", async () => {
    render(<Opener />);
    const opener = screen.getByText("Open");
    opener.focus();
    fireEvent.click(opener);
    const dialog = await screen.findByRole("dialog");
    expect(
      dialog.getAttribute("aria-labelledby") &&
        document.getElementById(dialog.getAttribute("aria-labelledby")!)?.textContent,
    ).toBe("Rename");
    expect(document.getElementById(dialog.getAttribute("aria-describedby")!)?.textContent).toBe("A new name");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it("stays open while busy", async () => {
    render(<Opener busy />);
    fireEvent.click(screen.getByText("Open"));
    await screen.findByRole("dialog");
    const close = screen.getByRole("button", { name: "Close" });
    expect((close as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(screen.getByLabelText("inside"), { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});

describe("a menu", () => {
  it("opens from its button by keyboard and runs the chosen item", async () => {
    const remove = vi.fn();
    render(
      <Menu>
        <MenuTrigger>Actions</MenuTrigger>
        <MenuContent testId="menu">
          <MenuItem onSelect={() => {}}>Rename</MenuItem>
          <MenuItem danger onSelect={remove}>
            Delete
          </MenuItem>
        </MenuContent>
      </Menu>,
    );
    fireEvent.keyDown(screen.getByText("Actions"), { key: "Enter" });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Delete" }));
    expect(remove).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByTestId("menu")).toBeNull());
  });

  // A closed menu, or dialog, gives the focus back on a timer; keys typed ahead on a busy
  // machine may open a menu before it runs.
  it.each(["menu", "dialog"])(
    "opened again before a closed %s gave the focus back keeps the focus and stays open",
    async (closed) => {
      render(
        <>
          {closed === "dialog" && <Opener />}
          <Menu>
            <MenuTrigger>Actions</MenuTrigger>
            <MenuContent testId="menu">
              <MenuItem onSelect={() => {}}>Rename</MenuItem>
            </MenuContent>
          </Menu>
        </>,
      );
      const trigger = screen.getByText("Actions");
      if (closed === "dialog") {
        const opener = screen.getByText("Open");
        opener.focus();
        fireEvent.click(opener);
      } else {
        trigger.focus();
        fireEvent.keyDown(trigger, { key: "Enter" });
      }
      const first = await screen.findByRole(closed);
      vi.useFakeTimers();
      try {
        fireEvent.keyDown(first, { key: "Escape" });
        expect(screen.queryByRole(closed)).toBeNull();
        trigger.focus();
        fireEvent.keyDown(trigger, { key: "Enter" });
        expect(document.activeElement?.closest("[role=menu]")).not.toBeNull();
        await act(() => vi.runAllTimers());
      } finally {
        vi.useRealTimers();
      }
      expect(screen.queryByTestId("menu")).not.toBeNull();
      expect(document.activeElement?.closest("[role=menu]")).not.toBeNull();
    },
  );
});

describe("a spinner", () => {
  it("is named when it says something, else hidden beside the text that does", () => {
    render(
      <>
        <Spinner label="Working" testId="named" />
        <Spinner testId="plain" />
        <Spinner boxed label="Loading picture" testId="box" />
      </>,
    );
    expect(screen.getByRole("status", { name: "Working" })).toBe(screen.getByTestId("named"));
    expect(screen.getByTestId("plain").getAttribute("aria-hidden")).toBe("true");
    const box = screen.getByRole("status", { name: "Loading picture" });
    expect(box).toBe(screen.getByTestId("box"));
    expect(box.firstElementChild?.getAttribute("aria-hidden")).toBe("true");
    expect(screen.getAllByRole("status")).toHaveLength(2);
  });
});

describe("a progress bar", () => {
  it.each([
    [0.456, "45"],
    [1.2, "100"],
    [-0.1, "0"],
    [null, null],
  ])("filled to %s says %s", (value, now) => {
    render(<ProgressBar value={value} label="Downloading" />);
    expect(screen.getByRole("progressbar", { name: "Downloading" }).getAttribute("aria-valuenow")).toBe(now);
  });
});
