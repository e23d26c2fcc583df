// The entry screens driven as a user drives them, for suites that run the interface in Chromium or in the host.
import type { Page } from "playwright-core";
import type { TestUser } from "./server";

/** Fills the sign-up screen (the terms ticked) and sends it. */
export async function signUpThroughScreen(page: Page, user: Pick<TestUser, "username" | "email" | "password">) {
  await page.getByRole("textbox", { name: "Username" }).fill(user.username);
  await page.getByRole("textbox", { name: "E-mail" }).fill(user.email);
  await page.getByLabel("Senha", { exact: true }).fill(user.password);
  await page.getByLabel("Confirmar senha", { exact: true }).fill(user.password);
  await page.getByRole("checkbox", { name: "Afirmo estar ciente dos TERMOS DE USO." }).check();
  await page.getByRole("button", { name: "Criar conta" }).click();
}

/** Fills the sign-in screen and sends it. */
export async function signInThroughScreen(page: Page, email: string, password: string) {
  await page.getByRole("textbox", { name: "Nome de usuário ou e-mail" }).fill(email);
  await page.getByLabel("Senha", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Entrar" }).click();
}
