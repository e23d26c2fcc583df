import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test, vi } from "vitest";
import { installFakeFetch, json, sessionBody } from "@/test/fakes";
import { SignInScreen } from "./SignInScreen";

function setup(answer: () => Response | Promise<Response>) {
  const fake = installFakeFetch(answer);
  const onSuccess = vi.fn();
  const onNavigate = vi.fn();
  const user = userEvent.setup({ delay: null });
  render(<SignInScreen onSuccess={onSuccess} onNavigate={onNavigate} />);
  async function submit(identifier: string, password = "segredo123") {
    if (identifier) await user.type(screen.getByRole("textbox", { name: "Nome de usuário ou e-mail" }), identifier);
    await user.type(screen.getByLabelText("Senha"), password);
    await user.click(screen.getByRole("button", { name: "Entrar" }));
  }
  return { fake, onSuccess, onNavigate, user, submit };
}

describe("sign-in screen", () => {
  test("a username is refused before anything is sent, and typing clears the error", async () => {
    const { fake, submit, user } = setup(() => json(200, sessionBody("acc")));
    await submit("ana");
    const field = screen.getByRole("textbox", { name: "Nome de usuário ou e-mail" });
    expect(screen.getByText("Informe um e-mail válido para continuar.")).toBeInTheDocument();
    expect(field).toHaveAttribute("aria-invalid", "true");
    expect(fake.requests).toHaveLength(0);
    await user.type(field, "x");
    expect(screen.queryByText("Informe um e-mail válido para continuar.")).not.toBeInTheDocument();
  });

  test("an address with spaces around passes and is sent as typed; success hands over to the app", async () => {
    const { fake, submit, onSuccess } = setup(() => json(200, sessionBody("acc")));
    await submit("  ana@example.com ", " com espaço ");
    expect(JSON.parse(fake.requests[0].body!)).toEqual({ email: "  ana@example.com ", password: " com espaço " });
    expect(onSuccess).toHaveBeenCalledOnce();
  });

  test.each<[string, () => Response | Promise<Response>, string]>([
    ["401", () => json(401, { error: { code: "invalid_credentials", message: "Invalid credentials" } }), "e-mail ou senha incorretos"],
    ["422", () => json(422, { error: { code: "validation", message: "x" } }), "Não foi possível conectar ao servidor. Tente novamente."],
    ["500", () => json(500, { error: { code: "internal", message: "x" } }), "Não foi possível conectar ao servidor. Tente novamente."],
    ["a network failure", () => Promise.reject(new TypeError("Failed to fetch")), "Não foi possível conectar ao servidor. Tente novamente."],
    ["an unreadable answer", () => new Response("<html>", { status: 200 }), "Não foi possível conectar ao servidor. Tente novamente."],
  ])("%s shows its banner and frees the form", async (_case, answer, text) => {
    const { submit, onSuccess } = setup(answer);
    await submit("ana@example.com");
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(onSuccess).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Entrar" })).toBeEnabled();
  });

  test("while waiting the fields and the button are disabled", async () => {
    let release!: (response: Response) => void;
    const { submit } = setup(() => new Promise<Response>((resolve) => (release = resolve)));
    await submit("ana@example.com");
    expect(screen.getByRole("button", { name: "Entrar" })).toBeDisabled();
    expect(screen.getByRole("textbox", { name: "Nome de usuário ou e-mail" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Mostrar senha" })).toBeDisabled();
    release(json(401, {}));
    expect(await screen.findByRole("alert")).toHaveTextContent("e-mail ou senha incorretos");
  });

  test("the links: sign-up in the app, recovery only announced", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const { user, onNavigate } = setup(() => json(500, {}));
    await user.click(screen.getByRole("link", { name: "Criar conta" }));
    expect(onNavigate).toHaveBeenCalledWith("/cadastro");
    await user.click(screen.getByRole("link", { name: "Recuperar conta" }));
    expect(alert).toHaveBeenCalledWith("Recuperação de conta em breve.");
    expect(screen.getByRole("button", { name: "Ajuda" })).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "SOLVA" })).toBeInTheDocument();
  });

  test("the password toggle shows and hides the text", async () => {
    const { user } = setup(() => json(500, {}));
    const password = screen.getByLabelText("Senha");
    expect(password).toHaveAttribute("type", "password");
    await user.click(screen.getByRole("button", { name: "Mostrar senha" }));
    expect(password).toHaveAttribute("type", "text");
    await user.click(screen.getByRole("button", { name: "Ocultar senha" }));
    expect(password).toHaveAttribute("type", "password");
  });
});
