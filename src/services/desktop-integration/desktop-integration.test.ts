import { installFakeBridge, type FakeCommand } from "@/test/fakes";
import { HOST_CALLS } from "./calls";
import {
  checkForUpdate,
  downloadPercent,
  ensureNotificationPermission,
  installUpdateAndRelaunch,
  openExternalUrl,
  relaunchApp,
  type DesktopUpdate,
  type UpdateEvent,
} from "./index";

describe("downloadPercent", () => {
  test.each([
    { received: 0, total: 0, percent: 0 },
    { received: 50, total: 0, percent: 0 },
    { received: 50, total: -1, percent: 0 },
    { received: 0, total: 200, percent: 0 },
    { received: 1, total: 200, percent: 1 },
    { received: 1, total: 300, percent: 0 },
    { received: 2, total: 3, percent: 67 },
    { received: 200, total: 200, percent: 100 },
    { received: 300, total: 200, percent: 100 },
  ])("$received of $total is $percent %", ({ received, total, percent }) => {
    expect(downloadPercent(received, total)).toBe(percent);
  });
});

/** A host update service that offers version 2.0.0 and serves the given chunks. */
function updateService(chunks: number[], contentLength: number | null): Record<string, FakeCommand> {
  const queue = [...chunks];
  return {
    [HOST_CALLS.updateCheck]: () => ({ version: "2.0.0", body: "Melhorias" }),
    [HOST_CALLS.updateDownloadStart]: () => (contentLength === null ? {} : { content_length: contentLength }),
    [HOST_CALLS.updateDownloadNext]: () => (queue.length > 0 ? { chunk_length: queue.shift() } : null),
    [HOST_CALLS.updateInstall]: () => null,
    [HOST_CALLS.restart]: () => null,
  };
}

describe("update check", () => {
  test("outside the desktop host there is no update and the bridge is not touched", async () => {
    await expect(checkForUpdate()).resolves.toBeNull();
  });

  test.each<{ name: string; commands: Record<string, FakeCommand> }>([
    { name: "a host without an update service", commands: {} },
    { name: "no update", commands: { [HOST_CALLS.updateCheck]: () => null } },
    { name: "an answer without a version", commands: { [HOST_CALLS.updateCheck]: () => ({ body: "x" }) } },
  ])("$name gives none", async ({ commands }) => {
    const bridge = installFakeBridge(commands);
    await expect(checkForUpdate()).resolves.toBeNull();
    expect(bridge.names()).toEqual([HOST_CALLS.updateCheck]);
  });

  test("an offered update carries its version and notes", async () => {
    installFakeBridge(updateService([], null));
    await expect(checkForUpdate()).resolves.toMatchObject({ version: "2.0.0", notes: "Melhorias" });
  });
});

describe("installUpdateAndRelaunch", () => {
  test.each([
    { name: "a known size", chunks: [100, 150, 150], length: 400, expected: [0, 25, 63, 100, 100] },
    { name: "no size", chunks: [100, 150], length: null, expected: [0, 0, 0, 100] },
    { name: "more than announced", chunks: [300, 300], length: 400, expected: [0, 75, 100, 100] },
  ])("reports the download with $name, then installs and relaunches", async ({ chunks, length, expected }) => {
    const bridge = installFakeBridge(updateService(chunks, length));
    const update = (await checkForUpdate())!;
    const progress: number[] = [];
    await installUpdateAndRelaunch(update, (percent) => progress.push(percent));
    expect(progress).toEqual(expected);
    expect(bridge.names().slice(-2)).toEqual([HOST_CALLS.updateInstall, HOST_CALLS.restart]);
  });

  test("a download failure reaches the caller and nothing is relaunched", async () => {
    const bridge = installFakeBridge({
      ...updateService([10], 10),
      [HOST_CALLS.updateDownloadNext]: () => Promise.reject("network down"),
    });
    const update = (await checkForUpdate())!;
    await expect(installUpdateAndRelaunch(update, () => {})).rejects.toBe("network down");
    expect(bridge.names()).not.toContain(HOST_CALLS.restart);
  });

  test("a relaunch failure is ignored", async () => {
    const events: UpdateEvent[] = [{ event: "Started", data: {} }, { event: "Finished" }];
    const update: DesktopUpdate = {
      version: "2",
      notes: null,
      install: async (onEvent) => events.forEach(onEvent),
    };
    installFakeBridge({ [HOST_CALLS.restart]: () => Promise.reject("cannot restart") });
    await expect(installUpdateAndRelaunch(update, () => {})).resolves.toBeUndefined();
    await expect(relaunchApp()).resolves.toBeUndefined();
  });
});

describe("notification permission", () => {
  // The host's page script replaces the page's Notification API; jsdom has none, so a stand-in plays it.
  function pageNotifications(permission: NotificationPermission, answer: NotificationPermission = "granted") {
    const requests: string[] = [];
    vi.stubGlobal("Notification", {
      permission,
      requestPermission: async () => {
        requests.push("request");
        return answer;
      },
    });
    return requests;
  }

  test.each([
    { permission: "granted", serviceSays: null, asks: false },
    { permission: "denied", serviceSays: true, asks: true },
    { permission: "default", serviceSays: true, asks: false },
    { permission: "default", serviceSays: false, asks: true },
    { permission: "default", serviceSays: null, asks: true },
  ] as const)("page $permission, service $serviceSays: asks $asks", async ({ permission, serviceSays, asks }) => {
    const requests = pageNotifications(permission);
    installFakeBridge({ [HOST_CALLS.notificationPermissionGranted]: () => serviceSays });
    await ensureNotificationPermission();
    expect(requests).toEqual(asks ? ["request"] : []);
  });

  test("outside the host nothing is asked", async () => {
    const requests = pageNotifications("default");
    await ensureNotificationPermission();
    expect(requests).toEqual([]);
  });

  test("failures are ignored", async () => {
    pageNotifications("default");
    installFakeBridge({});
    await expect(ensureNotificationPermission()).resolves.toBeUndefined();
  });
});

describe("openExternalUrl", () => {
  test("asks the host's link opener for the address", async () => {
    const bridge = installFakeBridge({ [HOST_CALLS.openUrl]: () => null });
    await openExternalUrl("https://example.com/checkout?id=1");
    expect(bridge.calls).toEqual([{ command: HOST_CALLS.openUrl, args: { url: "https://example.com/checkout?id=1" } }]);
  });

  test("fails when the host refuses", async () => {
    installFakeBridge({ [HOST_CALLS.openUrl]: () => Promise.reject("scheme not allowed") });
    await expect(openExternalUrl("file:///etc/passwd")).rejects.toBe("scheme not allowed");
  });
});
