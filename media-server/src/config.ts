export interface ServerConfig {
  host: string;
  port: number;
  apiKey: string;
  apiSecret: string;
}

export const DEFAULT_LISTEN = "127.0.0.1:7880";

/** Reads `--listen HOST:PORT` and the API key pair from the environment; throws a readable error on bad input. */
export function readConfig(argv: string[], env: NodeJS.ProcessEnv): ServerConfig {
  let listen = DEFAULT_LISTEN;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--listen") {
      const value = argv[++i];
      if (!value) throw new Error("--listen needs HOST:PORT");
      listen = value;
    } else if (arg.startsWith("--listen=")) {
      listen = arg.slice("--listen=".length);
    } else {
      throw new Error(`unknown option ${arg} (usage: media-server [--listen HOST:PORT])`);
    }
  }
  const match = /^(.+):(\d{1,5})$/.exec(listen);
  const port = match ? Number(match[2]) : NaN;
  if (!match || port > 65535) throw new Error(`--listen expects HOST:PORT, got "${listen}"`);
  const apiKey = env.SOLVA_LIVEKIT_API_KEY ?? "";
  const apiSecret = env.SOLVA_LIVEKIT_API_SECRET ?? "";
  if (!apiKey || !apiSecret) {
    throw new Error("SOLVA_LIVEKIT_API_KEY and SOLVA_LIVEKIT_API_SECRET must be set");
  }
  return { host: match[1].replace(/^\[(.*)\]$/, "$1"), port, apiKey, apiSecret };
}
