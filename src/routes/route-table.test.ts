import { describe, expect, test } from "vitest";
import { destinationAfterSignIn, redirectFor, resolveRoute } from "./route-table";

describe("resolveRoute", () => {
  test.each<[string, boolean, string, string, string?]>([
    ["/assistir", false, "assistir", "assistir:"],
    ["/assistir/ABCD", false, "assistir", "assistir:ABCD", "ABCD"],
    ["/assistir/a%20b", true, "assistir", "assistir:a%20b", "a%20b"],
    ["/assistir/", true, "shell", "shell"],
    ["/assistir/a/b", true, "shell", "shell"],
    ["/convite/XY7K", false, "invite", "invite:XY7K", "XY7K"],
    ["/convite/x/y", true, "shell", "shell"],
    ["/login", false, "login", "login"],
    ["/login", true, "login", "login"],
    ["/cadastro", false, "cadastro", "cadastro"],
    ["/canais/@me", true, "home", "me"],
    ["/amigos", false, "friends", "friends"],
    ["/amigos", true, "friends", "friends"],
    ["/", true, "shell", "shell"],
    ["/app", true, "shell", "shell"],
    ["/app?guild=1&channel=geral", true, "shell", "shell"],
    ["/qualquer/coisa", true, "shell", "shell"],
    ["/qualquer/coisa", false, "shell", "shell"],
    // Signed out, the protected paths show the sign-in screen until the redirect replaces the address.
    ["/", false, "login", "login"],
    ["/app", false, "login", "login"],
    ["/app?guild=1", false, "login", "login"],
    ["/canais/@me", false, "login", "login"],
    ["/app/@me", false, "login", "login"],
    ["/app/@me", true, "shell", "shell"],
    ["/login?next=/assistir/ABCD", false, "login", "login"],
  ])("%s (signed in: %s) shows %s with key %s", (path, signedIn, screen, key, inviteCode) => {
    const route = resolveRoute(path, signedIn);
    expect(route).toMatchObject({ screen, key });
    expect("inviteCode" in route ? route.inviteCode : undefined).toBe(inviteCode);
  });
});

describe("redirectFor", () => {
  test.each<[string, boolean, boolean, string | null]>([
    ["/app/@me", true, false, "/canais/@me"],
    ["/app/@me", false, false, "/canais/@me"],
    ["/", false, false, "/login"],
    ["/app", false, false, "/login"],
    ["/app?guild=1", false, false, "/login"],
    ["/canais/@me", false, false, "/login"],
    ["/", true, true, "/canais/@me"],
    ["/", true, false, null],
    ["/app", true, true, null],
    ["/login", true, true, null],
    ["/amigos", false, false, null],
    ["/cadastro", false, false, null],
    ["/assistir/ABCD", false, false, null],
    ["/convite/XY", false, false, null],
    ["/desconhecido", false, false, null],
  ])("%s (signed in: %s, restored: %s) goes to %s", (path, signedIn, restored, expected) => {
    expect(redirectFor(path, signedIn, restored)).toBe(expected);
  });
});

describe("destinationAfterSignIn", () => {
  test.each([
    ["", "/canais/@me"],
    ["?next=/assistir/ABCD", "/assistir/ABCD"],
    ["?next=%2Fapp%3Fguild%3D1%26channel%3Dgeral", "/app?guild=1&channel=geral"],
    ["?next=", "/canais/@me"],
    ["?next=https://evil.example/", "/canais/@me"],
    ["?next=//evil.example/x", "/canais/@me"],
    ["?next=/%5Cevil.example", "/canais/@me"],
    ["?next=javascript:alert(1)", "/canais/@me"],
  ])("%j leads to %s", (search, expected) => {
    expect(destinationAfterSignIn(search)).toBe(expected);
  });
});
