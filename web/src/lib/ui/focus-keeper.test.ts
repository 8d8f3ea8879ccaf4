// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFocusKeeper } from "./focus-keeper";

// jsdom lays nothing out: every element in the document counts as shown.
const rects = HTMLElement.prototype.getClientRects;
let uninstall: () => void;
beforeEach(() => {
  HTMLElement.prototype.getClientRects = function () {
    return (this.isConnected ? [{}] : []) as unknown as DOMRectList;
  };
  document.body.innerHTML = `
    <main>
      <div id="card"><button id="approve">Approve</button></div>
      <textarea data-testid="composer-input"></textarea>
    </main>`;
  uninstall = installFocusKeeper();
});
afterEach(() => {
  uninstall();
  HTMLElement.prototype.getClientRects = rects;
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const byId = (id: string) => document.getElementById(id) as HTMLButtonElement;
const focused = () =>
  (document.activeElement as HTMLElement | null)?.id ||
  document.activeElement?.getAttribute("data-testid") ||
  document.activeElement?.tagName;

describe("the focus keeper", () => {
  it("hands the focus of a button that went away to the message field", async () => {
    byId("approve").focus();
    byId("card").remove();
    await settle();
    expect(focused()).toBe("composer-input");
  });

  // The web view takes the focus from a disabled button either at once or a while later (after
  // a dialog of the window shell has had the window's focus, say), when nothing else changes.
  it.each([
    ["at once", true],
    ["later", false],
  ])(
    "gives the focus back to a button that disabled itself and lost it %s, once it is enabled again",
    async (_when, atOnce) => {
      const button = byId("approve");
      button.focus();
      if (atOnce) button.blur();
      button.disabled = true;
      await settle();
      if (!atOnce) {
        expect(focused()).toBe("approve");
        // jsdom blurs a disabled button only when it has a tab index.
        button.tabIndex = 0;
        button.blur();
        await settle();
      }
      expect(focused()).toBe("BODY");
      button.disabled = false;
      await settle();
      expect(focused()).toBe("approve");
    },
  );

  it("rescues the focus of a button pressed with the pointer once the press has ended", async () => {
    byId("approve").dispatchEvent(new Event("pointerdown", { bubbles: true }));
    byId("approve").focus();
    byId("card").remove();
    await settle();
    expect(focused()).toBe("BODY");
    document.body.dispatchEvent(new Event("pointerup", { bubbles: true }));
    await settle();
    expect(focused()).toBe("composer-input");
  });

  it("leaves the focus where the artist's click on empty space put it", async () => {
    byId("approve").focus();
    document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    byId("approve").blur();
    byId("card").remove();
    await settle();
    expect(focused()).toBe("BODY");
  });
});
