import { describe, expect, test } from "vitest";
import { isEmailAddress, mapSignUpRejection } from "./validation";

describe("isEmailAddress", () => {
  test.each([
    ["ana@example.com", true],
    ["  ana@example.com  ", true],
    ["ana.maria@mail.example.com.br", true],
    ["ana", false],
    ["ana@example", false],
    ["@example.com", false],
    ["ana@.com", false],
    ["ana@example.", false],
    ["ana maria@example.com", false],
    ["ana@@example.com", false],
    ["ana@exa mple.com", false],
    ["", false],
  ])("%j → %s", (identifier, expected) => {
    expect(isEmailAddress(identifier)).toBe(expected);
  });
});

describe("mapSignUpRejection", () => {
  test.each<[string, { apiMessage?: string; details?: Record<string, string[]> }, object]>([
    ["e-mail taken", { apiMessage: "Email already registered" }, { fieldErrors: { email: "Esta conta já existe." }, banner: null }],
    ["username taken", { apiMessage: "Username already taken" }, { fieldErrors: { username: "Este username já está em uso." }, banner: null }],
    [
      "e-mail rule wins over password details",
      { apiMessage: "Email already registered", details: { password: ["x"] } },
      { fieldErrors: { email: "Esta conta já existe." }, banner: null },
    ],
    [
      "short password in details",
      { apiMessage: "Validation failed", details: { password: ["Password must be at least 8 characters"] } },
      { fieldErrors: { password: "A senha deve ter pelo menos 8 caracteres." }, banner: null },
    ],
    [
      "'AT LEAST 8' in any case",
      { details: { password: ["MUST BE AT LEAST 8 LONG"] } },
      { fieldErrors: { password: "A senha deve ter pelo menos 8 caracteres." }, banner: null },
    ],
    [
      "another password message is shown as written",
      { details: { password: ["Password is too common", "second"] } },
      { fieldErrors: { password: "Password is too common" }, banner: null },
    ],
    [
      "message mentions the password, no details",
      { apiMessage: "Invalid PASSWORD" },
      { fieldErrors: { password: "A senha deve ter pelo menos 8 caracteres." }, banner: null },
    ],
    ["empty password entry", { details: { password: [] } }, { fieldErrors: { password: "A senha deve ter pelo menos 8 caracteres." }, banner: null }],
    ["other field", { apiMessage: "Validation failed", details: { email: ["bad"] } }, { fieldErrors: {}, banner: "Verifique os dados informados e tente novamente." }],
    ["nothing at all", {}, { fieldErrors: {}, banner: "Verifique os dados informados e tente novamente." }],
  ])("%s", (_case, error, expected) => {
    expect(mapSignUpRejection(error)).toEqual(expected);
  });
});
