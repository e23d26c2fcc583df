import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, test, vi } from "vitest";
import { Button } from "./button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, DialogTrigger } from "./dialog";

function Uncontrolled() {
  return (
    <>
      <main>
        <p>Página</p>
        <Dialog>
          <DialogTrigger asChild>
            <Button>Abrir</Button>
          </DialogTrigger>
          <DialogContent>
            <DialogHeader>
              <DialogTitle>Renomear servidor</DialogTitle>
              <DialogDescription>Escolha um nome novo.</DialogDescription>
            </DialogHeader>
            <input aria-label="Nome" />
            <DialogFooter>
              <Button>Salvar</Button>
            </DialogFooter>
          </DialogContent>
        </Dialog>
      </main>
    </>
  );
}

async function openDialog() {
  const user = userEvent.setup({ delay: null });
  render(<Uncontrolled />);
  const trigger = screen.getByRole("button", { name: "Abrir" });
  await user.click(trigger);
  const dialog = await screen.findByRole("dialog", { name: "Renomear servidor" });
  return { user, trigger, dialog };
}

describe("Dialog", () => {
  test("names and describes itself, moves focus in and keeps it there", async () => {
    const { user, dialog } = await openDialog();
    expect(dialog).toHaveAccessibleDescription("Escolha um nome novo.");
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    for (let i = 0; i < 6; i += 1) {
      await user.tab();
      expect(dialog).toContainElement(document.activeElement as HTMLElement);
    }
    await user.tab({ shift: true });
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
  });

  test("hides the rest of the page from assistive technology and stops its scrolling while open", async () => {
    await openDialog();
    expect(screen.getByText("Página").closest("[aria-hidden='true']")).not.toBeNull();
    expect(document.body).toHaveStyle({ pointerEvents: "none" });
    expect(document.body).toHaveAttribute("data-scroll-locked");
  });

  test.each([
    ["Escape", async (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Escape}")],
    ["the close cross", async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "Close" }))],
    [
      "a press on the overlay",
      async (user: ReturnType<typeof userEvent.setup>) => {
        const overlay = document.querySelector("[data-state='open'].fixed.inset-0") as HTMLElement;
        await user.pointer({ keys: "[MouseLeft]", target: overlay });
      },
    ],
  ])("%s closes it and gives focus back to the opener", async (_case, close) => {
    const { user, trigger } = await openDialog();
    await close(user);
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(trigger).toHaveFocus();
  });

  test("a press inside the content does not close it", async () => {
    const { user, dialog } = await openDialog();
    await user.click(screen.getByRole("textbox", { name: "Nome" }));
    await user.click(screen.getByText("Escolha um nome novo."));
    expect(dialog).toBeInTheDocument();
  });

  test("a controlled dialog reports Escape through onOpenChange and leaves the closing to its owner", async () => {
    const user = userEvent.setup({ delay: null });
    const onOpenChange = vi.fn();
    function Controlled() {
      const [open] = useState(true);
      return (
        <Dialog open={open} onOpenChange={onOpenChange}>
          <DialogContent>
            <DialogTitle>Sair do servidor</DialogTitle>
            <DialogDescription>Tem certeza?</DialogDescription>
          </DialogContent>
        </Dialog>
      );
    }
    render(<Controlled />);
    await screen.findByRole("dialog");
    await user.keyboard("{Escape}");
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.getByRole("dialog", { name: "Sair do servidor" })).toBeInTheDocument();
  });
});

describe("Button", () => {
  test("a disabled button with asChild keeps its link, shows as disabled and leaves the tab order", () => {
    render(
      <Button asChild disabled variant="link">
        <a href="/convite/ABC">Convite</a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Convite" });
    expect(link).toHaveAttribute("aria-disabled", "true");
    expect(link).toHaveAttribute("tabindex", "-1");
    expect(link.className).toMatch(/aria-disabled:pointer-events-none/);
    expect(link.className).toMatch(/aria-disabled:opacity-50/);
  });
});
