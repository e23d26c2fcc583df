import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test, vi } from "vitest";
import { installFakeFetch, json, sessionBody } from "@/test/fakes";
import { SignUpScreen } from "./SignUpScreen";

function setup(answer: () => Response | Promise<Response>) {
  const fake = installFakeFetch(answer);
  const onSuccess = vi.fn();
  const onNavigate = vi.fn();
  const user = userEvent.setup({ delay: null });
  render(<SignUpScreen onSuccess={onSuccess} onNavigate={onNavigate} />);
  const checkbox = () => screen.getByRole("checkbox", { name: "Afirmo estar ciente dos TERMOS DE USO." });
  const submitButton = () => screen.getByRole("button", { name: "Criar conta" });
  async function fill(values: { username?: string; email?: string; password?: string; confirm?: string } = {}) {
    const { username = "ana", email = "ana@example.com", password = "segredo123" } = values;
    const confirm = values.confirm ?? password;
    await user.type(screen.getByRole("textbox", { name: "Username" }), username);
    await user.type(screen.getByRole("textbox", { name: "E-mail" }), email);
    await user.type(screen.getByLabelText("Senha"), password);
    await user.type(screen.getByLabelText("Confirmar senha"), confirm);
  }
  async function acceptAndSubmit() {
    await user.click(checkbox());
    await user.click(submitButton());
  }
  return { fake, onSuccess, onNavigate, user, checkbox, submitButton, fill, acceptAndSubmit };
}

describe("terms row", () => {
  test("the button opens and closes the panel without touching the checkbox, which keeps submission off", async () => {
    const { user, checkbox, submitButton } = setup(() => json(500, {}));
    expect(submitButton()).toBeDisabled();
    const open = screen.getByRole("button", { name: "Abrir termos de uso" });
    expect(open).toHaveAttribute("aria-expanded", "false");
    expect(open).toHaveAttribute("aria-controls", "terms-of-use-panel");

    await user.click(open);
    expect(checkbox()).not.toBeChecked();
    const close = screen.getByRole("button", { name: "Fechar termos de uso" });
    expect(close).toHaveAttribute("aria-expanded", "true");
    const panel = screen.getByRole("complementary", { name: "Termos de uso" });
    expect(panel.querySelector("#terms-of-use-panel")).toHaveTextContent("Bem-vindo ao Solva!");
    expect(submitButton()).toBeDisabled();

    await user.click(close);
    expect(checkbox()).not.toBeChecked();
    await waitFor(() => expect(screen.queryByRole("complementary")).not.toBeInTheDocument());
  });

  test("a click on the row's text ticks the checkbox and enables submission", async () => {
    const { user, checkbox, submitButton } = setup(() => json(500, {}));
    await user.click(screen.getByText("Afirmo estar ciente dos", { exact: false }));
    expect(checkbox()).toBeChecked();
    expect(submitButton()).toBeEnabled();
  });
});

describe("sign-up submission", () => {
  test("sends the typed values, the username as display name and no picture", async () => {
    const { fake, fill, acceptAndSubmit, onSuccess, user } = setup(() => json(201, sessionBody("acc")));
    const picture = new File(["png"], "eu.png", { type: "image/png" });
    URL.createObjectURL = vi.fn(() => "blob:preview");
    URL.revokeObjectURL = vi.fn();
    await user.upload(document.querySelector("input[type=file]") as HTMLInputElement, picture);
    expect(screen.getByRole("button", { name: "Enviar uma imagem" }).querySelector("img")).toHaveAttribute("src", "blob:preview");

    // An e-mail field trims its own value (browser sanitising); the other fields are sent exactly as typed.
    await fill({ username: " Ana ", email: "ana@example.com", password: " segredo123" });
    await acceptAndSubmit();
    expect(fake.requests).toHaveLength(1);
    expect(JSON.parse(fake.requests[0].body!)).toEqual({
      email: "ana@example.com",
      username: " Ana ",
      display_name: " Ana ",
      password: " segredo123",
    });
    expect(onSuccess).toHaveBeenCalledOnce();
  });

  test("different passwords mark only the confirmation and send nothing; typing there clears it", async () => {
    const { fake, fill, acceptAndSubmit, user } = setup(() => json(201, sessionBody("acc")));
    await fill({ password: "segredo123", confirm: "segredo124" });
    await acceptAndSubmit();
    expect(screen.getByText("As senhas não coincidem.")).toBeInTheDocument();
    expect(screen.getByLabelText("Confirmar senha")).toHaveAttribute("aria-invalid", "true");
    expect(screen.getByLabelText("Senha")).not.toHaveAttribute("aria-invalid");
    expect(fake.requests).toHaveLength(0);
    await user.type(screen.getByLabelText("Confirmar senha"), "{Backspace}");
    expect(screen.queryByText("As senhas não coincidem.")).not.toBeInTheDocument();
  });

  test.each<[string, Response, { field?: string; text: string; banner: boolean }]>([
    ["e-mail taken", json(422, { error: { code: "validation", message: "Email already registered" } }), { field: "E-mail", text: "Esta conta já existe.", banner: false }],
    ["username taken", json(422, { error: { code: "validation", message: "Username already taken" } }), { field: "Username", text: "Este username já está em uso.", banner: false }],
    [
      "short password",
      json(422, { error: { code: "validation", message: "Validation failed", details: { password: ["Password must be at least 8 characters"] } } }),
      { field: "Senha", text: "A senha deve ter pelo menos 8 caracteres.", banner: false },
    ],
    ["other 422", json(422, { error: { code: "validation", message: "Validation failed" } }), { text: "Verifique os dados informados e tente novamente.", banner: true }],
    ["500", json(500, { error: { code: "internal", message: "boom" } }), { text: "Não foi possível criar a conta. Tente novamente.", banner: true }],
  ])("%s", async (_case, response, expected) => {
    const { fill, acceptAndSubmit } = setup(() => response);
    await fill();
    await acceptAndSubmit();
    await screen.findByText(expected.text);
    if (expected.banner) {
      expect(screen.getByRole("alert")).toHaveTextContent(expected.text);
    } else {
      expect(screen.queryByRole("alert")).not.toBeInTheDocument();
      expect(screen.getByLabelText(expected.field!)).toHaveAttribute("aria-invalid", "true");
      expect(screen.getByLabelText(expected.field!)).toHaveAccessibleDescription(expected.text);
    }
  });

  test("'Já tenho conta' goes to the sign-in screen in the app", async () => {
    const { user, onNavigate } = setup(() => json(500, {}));
    await user.click(screen.getByRole("link", { name: "Já tenho conta" }));
    expect(onNavigate).toHaveBeenCalledWith("/login");
  });
});
