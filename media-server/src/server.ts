import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { isIPv4 } from "node:net";
import type { Duplex } from "node:stream";
import { WebSocketServer } from "ws";
import type { ServerConfig } from "./config";
import { RoomRegistry } from "./room";
import { callRoomService, ROOM_SERVICE_PREFIX, ServiceError } from "./roomService";
import { runSession } from "./session";
import { TokenError, verifyJoinToken, verifyToken, type Grant } from "./token";

/** Largest room-service request body accepted. */
const MAX_BODY_BYTES = 1 << 20;

export interface MediaServer {
  http: Server;
  rooms: RoomRegistry;
  close(): Promise<void>;
}

const corsHeaders = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, HEAD, POST, OPTIONS",
  "Access-Control-Allow-Headers": "Authorization, Content-Type, Twirp-Version",
  "Access-Control-Max-Age": "600",
};

function reply(res: ServerResponse, status: number, body: string | Uint8Array = "", type = "text/plain; charset=utf-8") {
  res.writeHead(status, { ...corsHeaders, "Content-Type": type });
  res.end(body);
}

function bearer(req: IncomingMessage, url: URL): string {
  const header = req.headers.authorization ?? "";
  const match = /^Bearer\s+(\S+)$/i.exec(header);
  return url.searchParams.get("access_token") ?? match?.[1] ?? "";
}

/** The signalling path, with any prefix a proxy mounts the server under (such as "/livekit"). */
function route(pathname: string): string {
  const match = /(\/rtc(?:\/v1)?(?:\/validate)?)\/?$/.exec(pathname);
  return match ? match[1] : pathname;
}

export interface JoinCheck {
  grant: Grant;
  autoSubscribe: boolean;
}

/** Checks a join request's token and room; throws a TokenError with the reason to show. */
export function checkJoin(req: IncomingMessage, url: URL, config: ServerConfig): JoinCheck {
  const token = bearer(req, url);
  if (!token) throw new TokenError("permissions denied: no access token");
  const grant = verifyJoinToken(token, config.apiKey, config.apiSecret);
  const askedRoom = url.searchParams.get("room");
  if (askedRoom !== null && askedRoom !== grant.room) {
    throw new TokenError("permissions denied: the token is for another room");
  }
  const auto = url.searchParams.get("auto_subscribe");
  return { grant, autoSubscribe: auto !== "0" && auto !== "false" };
}

/** Starts the media server: HTTP (validation, room service) and the signalling WebSocket on one port. */
export function startMediaServer(config: ServerConfig, log: (line: string) => void = () => {}): Promise<MediaServer> {
  const rooms = new RoomRegistry();
  // Media goes over the listening address when it is a concrete IPv4 one, else over loopback.
  const rtcAddress = isIPv4(config.host) && config.host !== "0.0.0.0" ? config.host : "127.0.0.1";
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });

  const http = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://localhost");
    const path = route(url.pathname);
    if (req.method === "OPTIONS") return reply(res, 204);
    if (path === "/rtc/v1" || path === "/rtc/v1/validate") {
      // Single-connection signalling is not offered: clients fall back to /rtc.
      return reply(res, 404, "single peer connection signalling is not supported");
    }
    if (path === "/rtc/validate") {
      try {
        checkJoin(req, url, config);
        return reply(res, 200, "success");
      } catch (error) {
        return reply(res, 401, (error as Error).message);
      }
    }
    if (path === "/rtc") return reply(res, 426, "a WebSocket upgrade is required");
    if (url.pathname.startsWith(ROOM_SERVICE_PREFIX) && req.method === "POST") return roomService(req, res, url);
    if (url.pathname === "/" && (req.method === "GET" || req.method === "HEAD")) return reply(res, 200, "OK");
    return reply(res, 404, "not found");
  });

  function roomService(req: IncomingMessage, res: ServerResponse, url: URL) {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) req.destroy();
      else chunks.push(chunk);
    });
    req.on("end", () => {
      const json = (req.headers["content-type"] ?? "").startsWith("application/json");
      const fail = (status: number, code: string, msg: string) =>
        reply(res, status, JSON.stringify({ code, msg }), "application/json");
      let grant: Grant;
      try {
        grant = verifyToken(bearer(req, url), config.apiKey, config.apiSecret);
      } catch (error) {
        return fail(401, "unauthenticated", (error as Error).message);
      }
      try {
        const method = url.pathname.slice(ROOM_SERVICE_PREFIX.length);
        const body = callRoomService(method, Buffer.concat(chunks), json, grant, rooms);
        reply(res, 200, body, json ? "application/json" : "application/protobuf");
      } catch (error) {
        if (error instanceof ServiceError) return fail(error.status, error.code, error.message);
        fail(500, "internal", "the call failed");
      }
    });
  }

  http.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? "/", "http://localhost");
    const refuse = (status: number, text: string) => {
      socket.end(`HTTP/1.1 ${status} ${status === 401 ? "Unauthorized" : "Not Found"}\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(text)}\r\nConnection: close\r\n\r\n${text}`);
    };
    if (route(url.pathname) !== "/rtc") return refuse(404, "not found");
    let check: JoinCheck;
    try {
      check = checkJoin(req, url, config);
    } catch (error) {
      return refuse(401, (error as Error).message);
    }
    if (url.searchParams.get("reconnect") === "1") {
      // Sessions are not resumable: the client then joins afresh.
      return refuse(404, "session cannot be resumed");
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      const room = rooms.get(check.grant.room);
      log(`${check.grant.identity} joins ${room.name}`);
      runSession(ws, room, check.grant, check.autoSubscribe, rtcAddress, log);
    });
  });

  return new Promise((resolve, reject) => {
    http.once("error", reject);
    http.listen(config.port, config.host, () => {
      resolve({
        http,
        rooms,
        async close() {
          for (const client of wss.clients) client.terminate();
          await new Promise<void>((done) => http.close(() => done()));
          for (const room of rooms.rooms.values()) {
            for (const p of [...room.participants.values()]) await p.close();
          }
        },
      });
    });
  });
}
