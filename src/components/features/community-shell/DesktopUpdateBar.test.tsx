import { act, fireEvent, render, screen } from "@testing-library/react";
import { HOST_CALLS } from "@/services/desktop-integration/calls";
import { deferred, installFakeBridge, type FakeCommand } from "@/test/fakes";
import { DesktopUpdateBar } from "./DesktopUpdateBar";
import { updateBarText } from "./updateBarText";
import { UPDATE_CHECK_DELAY_MS } from "./useDesktopUpdate";

describe("update bar texts", () => {
  test.each([
    { state: { status: "available", version: "1.4.0", progress: 0, error: null }, message: "Nova versão do Solva pronta · 1.4.0", action: "Atualizar" },
    { state: { status: "available", version: "", progress: 0, error: null }, message: "Nova versão do Solva pronta", action: "Atualizar" },
    { state: { status: "installing", version: "1.4.0", progress: 0, error: null }, message: "Baixando atualização…", action: "Atualizando…" },
    { state: { status: "installing", version: "1.4.0", progress: 42, error: null }, message: "Baixando atualização… 42%", action: "Atualizando…" },
    { state: { status: "error", version: "1.4.0", progress: 42, error: "Falhou" }, message: "Falhou", action: "Tentar de novo" },
    { state: { status: "error", version: "1.4.0", progress: 0, error: null }, message: "Não foi possível atualizar. Tente de novo.", action: "Tentar de novo" },
  ] as const)("$state.status at $state.progress %", ({ state, message, action }) => {
    expect(updateBarText(state)).toEqual({ message, action });
  });
});

/**
 * A host whose update service offers version 1.4.0. Each chunk of the download waits for the test to release
 * it, so every step of the bar can be looked at.
 */
function hostWithUpdate({ version = "1.4.0", contentLength = 400 as number | null } = {}) {
  const chunks: { release: (answer: { chunk_length: number } | null) => void }[] = [];
  let failNextStart = false;
  const commands: Record<string, FakeCommand> = {
    [HOST_CALLS.updateCheck]: () => ({ version, body: null }),
    [HOST_CALLS.updateDownloadStart]: () => {
      if (failNextStart) {
        failNextStart = false;
        return Promise.reject("download failed");
      }
      return contentLength === null ? {} : { content_length: contentLength };
    },
    [HOST_CALLS.updateDownloadNext]: () => {
      const next = deferred<{ chunk_length: number } | null>();
      chunks.push({ release: next.resolve });
      return next.promise;
    },
    [HOST_CALLS.updateInstall]: () => null,
    [HOST_CALLS.restart]: () => null,
  };
  const bridge = installFakeBridge(commands);
  return {
    bridge,
    failNextStart: () => (failNextStart = true),
    async chunk(answer: { chunk_length: number } | null) {
      await act(async () => chunks.shift()!.release(answer));
    },
  };
}

async function passCheckDelay() {
  await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS));
}

const bar = () => screen.queryByTestId("desktop-update-bar");
/** The bar's message line (the button carries its own text). */
const message = () => bar()!.querySelector("p")!.textContent;
const button = () => screen.getByTestId("desktop-update-button");

describe("DesktopUpdateBar", () => {
  beforeAll(async () => {
    // The host-service modules load on first use; loading them here keeps that off the fake clock.
    await Promise.all([import("@/services/desktop-integration/update"), import("@/services/desktop-integration/process")]);
  });

  beforeEach(() => {
    vi.useFakeTimers();
  });

  test("offers the update, shows the download growing to 100 % and relaunches", async () => {
    const host = hostWithUpdate();
    render(<DesktopUpdateBar />);
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS - 1));
    expect(host.bridge.names()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));

    expect(message()).toBe("Nova versão do Solva pronta · 1.4.0");
    expect(bar()).toHaveAttribute("role", "status");
    expect(bar()).toHaveAttribute("aria-live", "polite");
    expect(button()).toHaveTextContent("Atualizar");
    expect(button()).toBeEnabled();

    await act(async () => fireEvent.click(button()));
    expect(message()).toBe("Baixando atualização…");
    expect(button()).toHaveTextContent("Atualizando…");
    expect(button()).toBeDisabled();
    expect(button()).toHaveAttribute("aria-busy", "true");

    await host.chunk({ chunk_length: 100 });
    expect(message()).toBe("Baixando atualização… 25%");
    await host.chunk({ chunk_length: 200 });
    expect(message()).toBe("Baixando atualização… 75%");
    await host.chunk(null);
    expect(message()).toBe("Baixando atualização… 100%");
    expect(host.bridge.names().slice(-2)).toEqual([HOST_CALLS.updateInstall, HOST_CALLS.restart]);
  });

  test("without a size the message keeps no percentage until the download finishes", async () => {
    const host = hostWithUpdate({ contentLength: null });
    render(<DesktopUpdateBar />);
    await passCheckDelay();
    await act(async () => fireEvent.click(button()));
    await host.chunk({ chunk_length: 100 });
    await host.chunk({ chunk_length: 100 });
    expect(message()).toBe("Baixando atualização…");
    await host.chunk(null);
    expect(message()).toBe("Baixando atualização… 100%");
  });

  test("a failed download can be tried again", async () => {
    const host = hostWithUpdate({ version: "" });
    host.failNextStart();
    render(<DesktopUpdateBar />);
    await passCheckDelay();
    expect(message()).toBe("Nova versão do Solva pronta");

    await act(async () => fireEvent.click(button()));
    expect(message()).toBe("Não foi possível atualizar. Tente de novo.");
    expect(button()).toHaveTextContent("Tentar de novo");
    expect(button()).toBeEnabled();

    await act(async () => fireEvent.click(button()));
    expect(button()).toHaveTextContent("Atualizando…");
    await host.chunk(null);
    expect(host.bridge.names()).toContain(HOST_CALLS.restart);
  });

  test.each([
    { name: "a host without an update service", install: () => installFakeBridge({}) },
    { name: "a host with no update", install: () => installFakeBridge({ [HOST_CALLS.updateCheck]: () => null }) },
    { name: "an ordinary browser", install: () => null },
  ])("never shows in $name", async ({ install }) => {
    const bridge = install();
    const { container } = render(<DesktopUpdateBar />);
    await passCheckDelay();
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(container).toBeEmptyDOMElement();
    if (bridge) expect(bridge.names()).toEqual([HOST_CALLS.updateCheck]);
  });

  test("unmounted before the delay, it makes no check", async () => {
    const host = hostWithUpdate();
    const { unmount } = render(<DesktopUpdateBar />);
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_DELAY_MS - 1));
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(host.bridge.names()).toEqual([]);
  });
});
