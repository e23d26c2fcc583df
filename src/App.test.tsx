import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge, installFakeFetch, json, sessionBody } from "@/test/fakes";

let App: typeof import("./App").default;

beforeEach(async () => {
  vi.resetModules();
  App = (await import("./App")).default;
});

afterEach(() => window.history.replaceState(null, "", "/"));

function startAt(path: string) {
  window.history.replaceState(null, "", path);
}

function delayed(ms: number, response: () => Response): Promise<Response> {
  return new Promise((resolve) => setTimeout(() => resolve(response()), ms));
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("boot", () => {
  test("in a browser with nothing stored, '/' shows no boot screen and goes straight to the sign-in screen", async () => {
    startAt("/");
    const fake = installFakeFetch(() => json(500, {}));
    render(<App />);
    expect(screen.queryByTestId("boot-screen")).not.toBeInTheDocument();
    expect(window.location.pathname).toBe("/login");
    expect(fake.requests).toHaveLength(0);
  });

  test("inside the desktop host the boot screen comes first even with an empty vault", async () => {
    startAt("/");
    installFakeBridge({ get_refresh_token: () => null, delete_refresh_token: () => null });
    installFakeFetch(() => json(500, {}));
    render(<App />);
    const boot = screen.getByTestId("boot-screen");
    expect(boot).toHaveAttribute("aria-busy", "true");
    expect(boot).toHaveAccessibleName("Carregando");
    expect(screen.getByRole("img", { name: "Solva" })).toBeInTheDocument();
    await vi.waitFor(() => expect(window.location.pathname).toBe("/login"));
    expect(screen.queryByTestId("boot-screen")).not.toBeInTheDocument();
  });

  test("a restored session moves '/' to the home screen", async () => {
    startAt("/");
    window.sessionStorage.setItem("kerno.refresh_token", "stored");
    installFakeFetch((request) => (request.url.endsWith("/auth/refresh") ? json(200, sessionBody("acc")) : json(204, null)));
    render(<App />);
    expect(screen.getByTestId("boot-screen")).toBeInTheDocument();
    await vi.waitFor(() => expect(window.location.pathname).toBe("/canais/@me"));
  });

  test("a refresh that succeeds after 9 s: the boot ends at 8 s on the sign-in screen, which stays once signed in", async () => {
    vi.useFakeTimers();
    startAt("/");
    window.sessionStorage.setItem("kerno.refresh_token", "stored");
    const fake = installFakeFetch((request) =>
      request.url.endsWith("/auth/refresh") ? delayed(9000, () => json(200, sessionBody("late"))) : json(204, null),
    );
    render(<App />);
    await advance(7999);
    expect(screen.getByTestId("boot-screen")).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByTestId("boot-screen")).not.toBeInTheDocument();
    expect(window.location.pathname).toBe("/login");
    expect(fake.to("/api/v1/auth/heartbeat")).toHaveLength(0);

    await advance(1000);
    // Signed in now: the heartbeat runs with the late token, and no rule moves "/login" on.
    expect(fake.to("/api/v1/auth/heartbeat")).toHaveLength(1);
    expect(fake.to("/api/v1/auth/heartbeat")[0].headers.get("authorization")).toBe("Bearer late");
    expect(window.location.pathname).toBe("/login");
  });

  test("a refused refresh ends the boot signed out and protected paths lead to the sign-in screen", async () => {
    startAt("/canais/@me");
    window.sessionStorage.setItem("kerno.refresh_token", "revoked");
    installFakeFetch(() => json(401, { error: { code: "invalid_token", message: "x" } }));
    render(<App />);
    await vi.waitFor(() => expect(window.location.pathname).toBe("/login"));
    expect(window.sessionStorage.getItem("kerno.refresh_token")).toBeNull();
  });
});

describe("routing", () => {
  test.each([
    ["/app", "/login"],
    ["/app/@me", "/login"],
    ["/amigos", "/amigos"],
    ["/cadastro", "/cadastro"],
    ["/convite/x/y", "/convite/x/y"],
  ])("signed out, %s ends at %s", async (start, end) => {
    startAt(start);
    installFakeFetch(() => json(500, {}));
    render(<App />);
    await vi.waitFor(() => expect(window.location.pathname).toBe(end));
  });

  test("the history pop event shows the address's path", async () => {
    startAt("/cadastro");
    installFakeFetch(() => json(500, {}));
    render(<App />);
    await screen.findByRole("button", { name: "Criar conta" });
    act(() => {
      window.history.pushState(null, "", "/login");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    await screen.findByRole("button", { name: "Entrar" }, { timeout: 5000 });
  });
});

describe("reload keys", () => {
  function press(init: KeyboardEventInit) {
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  }

  const cases: [string, KeyboardEventInit, boolean][] = [
    ["F5", { key: "F5" }, true],
    ["Ctrl+R", { key: "r", ctrlKey: true }, true],
    ["Ctrl+Shift+R", { key: "R", ctrlKey: true, shiftKey: true }, true],
    ["Cmd+R", { key: "r", metaKey: true }, true],
    ["plain r", { key: "r" }, false],
    ["Ctrl+T", { key: "t", ctrlKey: true }, false],
  ];

  test.each(cases)("inside the host, %s swallowed: %s", async (_name, init, swallowed) => {
    startAt("/login");
    installFakeBridge({ get_refresh_token: () => null });
    installFakeFetch(() => json(500, {}));
    render(<App />);
    expect(press(init)).toBe(swallowed);
  });

  test.each(cases)("in a browser, %s works as usual", async (_name, init) => {
    startAt("/login");
    installFakeFetch(() => json(500, {}));
    render(<App />);
    expect(press(init)).toBe(false);
  });
});
