// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { configureClient, type KorimelClient } from "../lib/client";
import { KorimelApiError } from "../lib/errors";
import { initI18n } from "../lib/i18n";
import { createQueryClient } from "../lib/query";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { SignInScreen } from "./SignInScreen";

configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });
beforeAll(() => initI18n("en"));
afterEach(() => {
  cleanup();
  useWorkspaceStore.setState({ account: null });
});

const account = { id: "a1", email: "new@studio.test", role: "artist", displayName: "new" };

function fakeClient(overrides: Partial<KorimelClient>) {
  const client = {
    mode: "live",
    connection: async () => ({ apiUrl: "http://127.0.0.1:1", portalUrl: "", development: true }),
    signIn: vi.fn(async () => account),
    register: vi.fn(async () => ({ registrationId: "reg-1" })),
    verifyEmail: vi.fn(async () => {}),
    resendVerification: vi.fn(async () => {}),
    ...overrides,
  };
  configureClient(() => client as unknown as KorimelClient);
  return client;
}

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

// Registers with a good password, the address typed before the switch to registering, and waits
// for the code field.
async function registerToVerify() {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <SignInScreen />
    </QueryClientProvider>,
  );
  type("Email", "new@studio.test");
  fireEvent.click(screen.getByText("New to Korimel? Create an account"));
  expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("new@studio.test");
  type("Password", "correct horse");
  fireEvent.click(screen.getByRole("button", { name: "Create account" }));
  const code = await screen.findByLabelText("Verification code");
  await waitFor(() => expect(document.activeElement).toBe(code));
  expect(screen.getByTestId("auth-notice").textContent).toContain("new@studio.test.");
  return code;
}

describe("registering", () => {
  it("verifies six typed digits at once and signs in with the registered address and password", async () => {
    const client = fakeClient({});
    const code = await registerToVerify();
    expect(client.register).toHaveBeenCalledWith("new@studio.test", "correct horse");
    fireEvent.change(code, { target: { value: "12 34-56" } });
    await waitFor(() => expect(useWorkspaceStore.getState().account).toEqual(account));
    expect(client.verifyEmail).toHaveBeenCalledTimes(1);
    expect(client.verifyEmail).toHaveBeenCalledWith("reg-1", "123456");
    expect(client.signIn).toHaveBeenCalledWith("new@studio.test", "correct horse");
  });

  it.each([
    [
      "a sign-in that fails after the code was taken",
      { signIn: vi.fn(async () => Promise.reject(new KorimelApiError("down", "network"))) },
      (code: HTMLElement) => fireEvent.change(code, { target: { value: "123456" } }),
      "Sign in",
      "Email verified. You can sign in now.",
    ],
    [
      "a new code asked for a registration the service forgot",
      { resendVerification: vi.fn(async () => Promise.reject(new KorimelApiError("gone", "not_found", 404))) },
      () => fireEvent.click(screen.getByText("Send a new code")),
      "Create account",
      "That sign-up expired. Create your account again to get a new code.",
    ],
  ])("after %s shows the form to go on with, its notice and the address", async (_, overrides, act, submit, notice) => {
    fakeClient(overrides);
    act(await registerToVerify());
    await waitFor(() => expect(screen.getByTestId("auth-notice").textContent).toBe(notice));
    expect(screen.getByRole("button", { name: submit })).toBeTruthy();
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("new@studio.test");
    expect(screen.queryByTestId("auth-error")).toBeNull();
  });
});
