import type { AddressInfo } from "node:net";
import { readConfig } from "./config";
import { startMediaServer } from "./server";

try {
  const config = readConfig(process.argv.slice(2), process.env);
  const server = await startMediaServer(config, (line) => console.error(line));
  const { address, port } = server.http.address() as AddressInfo;
  console.log(`media server listening on ws://${address}:${port}`);
  const stop = () => {
    void server.close().then(() => process.exit(0));
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
} catch (error) {
  console.error(`media server: ${(error as Error).message}`);
  process.exit(1);
}
