import { UPDATE_FAILED_TEXT, type DesktopUpdateState } from "./useDesktopUpdate";

/** What the update bar says in each state, and the label of its button. */
export function updateBarText({ status, version, progress, error }: DesktopUpdateState): { message: string; action: string } {
  switch (status) {
    case "installing":
      return {
        message: progress > 0 ? `Baixando atualização… ${progress}%` : "Baixando atualização…",
        action: "Atualizando…",
      };
    case "error":
      return { message: error ?? UPDATE_FAILED_TEXT, action: "Tentar de novo" };
    default:
      return {
        message: version === "" ? "Nova versão do Solva pronta" : `Nova versão do Solva pronta · ${version}`,
        action: "Atualizar",
      };
  }
}
