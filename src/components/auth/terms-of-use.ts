/**
 * The terms of use and privacy policy, as shown beside the sign-up form. Product text: the panel renders it
 * exactly as written here, block by block.
 */

export type TermsBlock =
  | { kind: "paragraph"; lead?: string; text: string }
  | { kind: "clause"; number: string; text: string }
  | { kind: "list"; items: string[] };

export interface TermsSection {
  title: string;
  blocks: TermsBlock[];
}

export interface TermsDocument {
  title: string;
  intro: TermsBlock[];
  sections: TermsSection[];
}

export const termsOfUse: TermsDocument[] = [
  {
    title: "TERMOS DE USO E SERVIÇOS — SOLVA",
    intro: [
      {
        kind: "paragraph",
        lead: "Bem-vindo ao Solva!",
        text: "Estes Termos de Uso regulam o acesso e a utilização do aplicativo Solva, uma plataforma de transmissão de tela ao vivo e de comunidades com canais de texto, canais de voz, mensagens diretas e chamadas. Ao criar uma conta ou utilizar o serviço, você declara ter lido, compreendido e aceitado integralmente estes Termos e a Política de Privacidade que os acompanha.",
      },
      {
        kind: "paragraph",
        text: "Estes Termos observam a legislação brasileira, em especial a Lei nº 12.965/2014 (Marco Civil da Internet), a Lei nº 13.709/2018 (Lei Geral de Proteção de Dados Pessoais — LGPD), a Lei nº 8.078/1990 (Código de Defesa do Consumidor — CDC) e o Decreto nº 7.962/2013, que dispõe sobre o comércio eletrônico.",
      },
    ],
    sections: [
      {
        title: "1. Natureza do serviço e privacidade da tela",
        blocks: [
          { kind: "clause", number: "1.1", text: "O Solva permite que o usuário transmita ao vivo uma tela ou janela de aplicativo do seu computador e assista às transmissões de outros usuários por meio de um código curto, além de participar de servidores, canais e conversas diretas." },
          { kind: "clause", number: "1.2", text: "A transmissão só começa quando o usuário escolhe, de forma expressa, a tela ou a janela a ser compartilhada e confirma o início. O usuário pode encerrá-la a qualquer momento." },
          { kind: "clause", number: "1.3", text: "O conteúdo transmitido é entregue em tempo real aos espectadores e não é gravado nem armazenado pelo Solva, ressalvada a hipótese excepcional descrita na cláusula 2." },
          { kind: "clause", number: "1.4", text: "O usuário é o único responsável por aquilo que decide exibir em sua tela durante uma transmissão, inclusive dados pessoais próprios ou de terceiros, e deve fechar ou ocultar informações que não deseja compartilhar antes de transmitir." },
        ],
      },
      {
        title: "2. Mecanismo de denúncia e gravação de segurança",
        blocks: [
          { kind: "clause", number: "2.1", text: "Qualquer espectador pode denunciar uma transmissão que considere violar estes Termos ou a lei." },
          { kind: "clause", number: "2.2", text: "Recebida uma denúncia, o Solva poderá registrar um trecho da transmissão denunciada, limitado ao tempo estritamente necessário para a análise, com a única finalidade de apurar a violação e preservar provas." },
          { kind: "clause", number: "2.3", text: "O registro é acessível apenas à equipe de moderação, é mantido pelo prazo necessário à apuração e, em seguida, eliminado, salvo quando sua conservação for exigida por lei ou por ordem judicial." },
          { kind: "clause", number: "2.4", text: "Denúncias feitas de má-fé ou com o propósito de prejudicar outro usuário constituem violação destes Termos." },
        ],
      },
      {
        title: "3. Planos Premium e assinaturas (conforme o CDC)",
        blocks: [
          { kind: "clause", number: "3.1", text: "O Solva oferece um plano gratuito e um plano Premium, que libera recursos adicionais, como transmissões em 1440p. O preço, a periodicidade e os recursos de cada plano são informados de forma clara antes da contratação." },
          { kind: "clause", number: "3.2", text: "O pagamento é processado por parceiro especializado. O Solva não armazena os dados completos do cartão de pagamento." },
          { kind: "clause", number: "3.3", text: "A assinatura é renovada automaticamente ao fim de cada período, salvo cancelamento pelo usuário antes da renovação. O cancelamento pode ser feito a qualquer momento, sem multa, e produz efeitos ao fim do período já pago." },
          { kind: "clause", number: "3.4", text: "Nos termos do art. 49 do CDC, o usuário pode desistir da contratação no prazo de 7 (sete) dias contados da assinatura, com a devolução integral dos valores pagos." },
          { kind: "clause", number: "3.5", text: "Alterações de preço serão comunicadas com antecedência razoável e só se aplicam a partir da renovação seguinte." },
        ],
      },
      {
        title: "4. Regras de conduta e uso aceitável",
        blocks: [
          { kind: "paragraph", text: "Ao utilizar o Solva, é proibido, entre outras condutas contrárias à lei:" },
          {
            kind: "list",
            items: [
              "transmitir, publicar ou compartilhar conteúdo ilegal, incluindo qualquer forma de exploração ou abuso sexual de crianças e adolescentes;",
              "praticar assédio, ameaça, discurso de ódio ou discriminação de qualquer natureza;",
              "divulgar dados pessoais de terceiros sem autorização ou expor a intimidade de outras pessoas;",
              "transmitir conteúdo protegido por direitos autorais sem autorização do titular;",
              "disseminar programas maliciosos, fraudes, golpes ou tentativas de obter senhas e dados de outros usuários;",
              "interferir no funcionamento do serviço, explorar falhas de segurança ou acessar contas de terceiros;",
              "criar contas em massa, automatizar o uso do serviço ou enviar mensagens não solicitadas em grande volume;",
              "fazer-se passar por outra pessoa, pela equipe do Solva ou por autoridade.",
            ],
          },
        ],
      },
      {
        title: "5. Limitação de responsabilidade (Marco Civil da Internet)",
        blocks: [
          { kind: "clause", number: "5.1", text: "O Solva é provedor de aplicações de internet. Nos termos do art. 19 do Marco Civil da Internet, somente poderá ser responsabilizado civilmente por conteúdo gerado por terceiros se, após ordem judicial específica, não tomar as providências para torná-lo indisponível." },
          { kind: "clause", number: "5.2", text: "O serviço é prestado conforme disponível. O Solva empenha-se em mantê-lo estável e seguro, mas não garante funcionamento ininterrupto, que pode ser afetado por manutenção, falhas de conexão ou fatores fora de seu controle." },
          { kind: "clause", number: "5.3", text: "Nada nestes Termos exclui direitos do consumidor que não possam ser afastados por contrato." },
        ],
      },
      {
        title: "6. Sanções por violação",
        blocks: [
          { kind: "clause", number: "6.1", text: "Conforme a gravidade e a reincidência da violação, o Solva poderá aplicar, de forma proporcional e fundamentada, as seguintes medidas:" },
          {
            kind: "list",
            items: [
              "advertência;",
              "remoção do conteúdo ou encerramento da transmissão;",
              "restrição temporária de recursos, como transmitir ou enviar mensagens;",
              "suspensão temporária da conta;",
              "exclusão definitiva da conta;",
              "comunicação às autoridades competentes, quando houver indício de crime.",
            ],
          },
          { kind: "clause", number: "6.2", text: "O usuário será informado da medida aplicada e poderá apresentar recurso pelos canais de atendimento." },
        ],
      },
      {
        title: "7. Suporte, atendimento e direitos do titular (LGPD)",
        blocks: [
          { kind: "clause", number: "7.1", text: "Dúvidas, reclamações, recursos e pedidos de cancelamento podem ser enviados pelos canais de atendimento informados no aplicativo. As manifestações serão respondidas em prazo razoável." },
          { kind: "clause", number: "7.2", text: "O exercício dos direitos do titular de dados pessoais previstos na LGPD segue o disposto na Política de Privacidade abaixo." },
        ],
      },
      {
        title: "8. Foro",
        blocks: [
          { kind: "clause", number: "8.1", text: "Estes Termos são regidos pelas leis da República Federativa do Brasil." },
          { kind: "clause", number: "8.2", text: "Fica eleito o foro do domicílio do usuário para dirimir quaisquer controvérsias decorrentes destes Termos, conforme o Código de Defesa do Consumidor." },
        ],
      },
    ],
  },
  {
    title: "POLÍTICA DE PRIVACIDADE — SOLVA",
    intro: [
      {
        kind: "paragraph",
        text: "Esta Política de Privacidade explica quais dados pessoais o Solva trata, por que os trata, com quem os compartilha e como o titular pode exercer os seus direitos, em conformidade com a Lei Geral de Proteção de Dados Pessoais (Lei nº 13.709/2018 — LGPD).",
      },
      {
        kind: "paragraph",
        text: "Ela se aplica ao aplicativo Solva para computador e aos serviços a ele ligados. Recomendamos a leitura integral; em caso de dúvida, fale com o nosso Encarregado pelos contatos indicados ao final.",
      },
    ],
    sections: [
      {
        title: "1. Dados que coletamos",
        blocks: [
          {
            kind: "list",
            items: [
              "Dados de cadastro: endereço de e-mail, nome de usuário, nome de exibição e senha, esta armazenada apenas de forma cifrada por função de resumo irreversível;",
              "Dados de uso: servidores e canais de que participa, mensagens enviadas, pedidos de amizade, registros de chamadas e de transmissões (título, resolução, início e fim);",
              "Dados técnicos: endereço IP, data e hora de acesso, tipo de sistema operacional e informações de conexão necessárias ao funcionamento e à segurança do serviço;",
              "Dados de pagamento do plano Premium: situação da assinatura e histórico de cobranças, fornecidos pelo parceiro de pagamento.",
            ],
          },
        ],
      },
      {
        title: "2. O que não coletamos (dados de tela)",
        blocks: [
          { kind: "clause", number: "2.1", text: "O conteúdo das telas e janelas transmitidas trafega em tempo real até os espectadores e não é gravado, armazenado nem analisado pelo Solva." },
          { kind: "clause", number: "2.2", text: "As miniaturas exibidas ao escolher o que transmitir são geradas no próprio computador do usuário e não são enviadas aos nossos servidores." },
          { kind: "clause", number: "2.3", text: "O áudio das chamadas e dos canais de voz também não é gravado." },
        ],
      },
      {
        title: "3. Tratamento excepcional: gravação por denúncia",
        blocks: [
          { kind: "clause", number: "3.1", text: "Somente quando uma transmissão é denunciada, um trecho dela pode ser registrado para apuração, conforme a cláusula 2 dos Termos de Uso, com base no legítimo interesse de proteger os usuários e no cumprimento de obrigação legal." },
          { kind: "clause", number: "3.2", text: "O registro é de acesso restrito à moderação e é eliminado ao fim da apuração, salvo dever legal de conservação ou ordem judicial." },
        ],
      },
      {
        title: "4. Finalidade do tratamento de dados",
        blocks: [
          {
            kind: "list",
            items: [
              "criar e manter a conta e autenticar o usuário;",
              "prestar as funções do serviço: transmissões, servidores, mensagens, amizades e chamadas;",
              "processar a assinatura do plano Premium;",
              "garantir a segurança, prevenir fraudes e apurar violações dos Termos de Uso;",
              "cumprir obrigações legais, como a guarda de registros de acesso a aplicações por 6 (seis) meses prevista no art. 15 do Marco Civil da Internet.",
            ],
          },
        ],
      },
      {
        title: "5. Compartilhamento de dados com terceiros",
        blocks: [
          { kind: "clause", number: "5.1", text: "O Solva não vende dados pessoais." },
          { kind: "clause", number: "5.2", text: "Os dados podem ser compartilhados apenas com prestadores que operam o serviço em nosso nome (hospedagem, infraestrutura de mídia em tempo real e processamento de pagamentos), sob contrato e com o mínimo de dados necessário, e com autoridades, quando houver obrigação legal ou ordem judicial." },
          { kind: "clause", number: "5.3", text: "Quando algum prestador tratar dados fora do Brasil, a transferência observará as garantias exigidas pelos arts. 33 a 36 da LGPD." },
        ],
      },
      {
        title: "6. Direitos do titular dos dados (Art. 18 da LGPD)",
        blocks: [
          { kind: "paragraph", text: "O titular pode, a qualquer momento e mediante requisição, obter:" },
          {
            kind: "list",
            items: [
              "confirmação da existência de tratamento e acesso aos dados;",
              "correção de dados incompletos, inexatos ou desatualizados;",
              "anonimização, bloqueio ou eliminação de dados desnecessários, excessivos ou tratados em desconformidade com a lei;",
              "portabilidade dos dados a outro fornecedor;",
              "eliminação dos dados tratados com consentimento, ressalvadas as hipóteses legais de conservação;",
              "informação sobre as entidades com as quais os dados foram compartilhados;",
              "informação sobre a possibilidade de não fornecer consentimento e suas consequências, e revogação do consentimento.",
            ],
          },
        ],
      },
      {
        title: "7. Segurança dos dados",
        blocks: [
          { kind: "clause", number: "7.1", text: "Adotamos medidas técnicas e administrativas para proteger os dados pessoais, como conexões cifradas, senhas guardadas apenas em forma de resumo irreversível, tokens de sessão de curta duração e acesso interno restrito." },
          { kind: "clause", number: "7.2", text: "No computador do usuário, o token que mantém a sessão é guardado no cofre de credenciais do sistema operacional." },
          { kind: "clause", number: "7.3", text: "Incidentes de segurança que possam acarretar risco ou dano relevante serão comunicados aos titulares afetados e à Autoridade Nacional de Proteção de Dados (ANPD)." },
        ],
      },
      {
        title: "8. Alterações nesta política",
        blocks: [
          { kind: "clause", number: "8.1", text: "Esta Política pode ser atualizada para refletir mudanças no serviço ou na legislação. Alterações relevantes serão comunicadas no aplicativo com antecedência, indicando a data de início da nova versão." },
        ],
      },
      {
        title: "9. Encarregado de Proteção de Dados (DPO) and contato",
        blocks: [
          { kind: "clause", number: "9.1", text: "O Encarregado pelo tratamento de dados pessoais do Solva é o canal de comunicação entre o usuário, a empresa e a ANPD." },
          { kind: "clause", number: "9.2", text: "Pedidos relacionados a dados pessoais e ao exercício dos direitos do titular podem ser enviados pelos canais de atendimento informados no aplicativo, aos cuidados do Encarregado, e serão respondidos nos prazos da LGPD." },
        ],
      },
    ],
  },
];
