/** Small readers of session descriptions, for what the server needs beyond its WebRTC stack. */

export interface MediaSection {
  kind: string;
  mid: string;
  port: number;
  direction: string;
  /** The sender's track id from `a=msid:<stream> <track>`, if any. */
  trackId: string;
  /** Simulcast rids the sender announced (`a=rid:<id> send`). */
  rids: string[];
}

export function mediaSections(sdp: string): MediaSection[] {
  const sections: MediaSection[] = [];
  let current: MediaSection | undefined;
  for (const line of sdp.split(/\r?\n/)) {
    if (line.startsWith("m=")) {
      const [kind, port] = line.slice(2).split(" ");
      current = { kind, mid: "", port: Number(port), direction: "sendrecv", trackId: "", rids: [] };
      sections.push(current);
    } else if (current) {
      if (line.startsWith("a=mid:")) current.mid = line.slice(6).trim();
      else if (/^a=(sendrecv|sendonly|recvonly|inactive)$/.test(line)) current.direction = line.slice(2);
      else if (line.startsWith("a=msid:")) current.trackId = line.slice(7).trim().split(" ")[1] ?? "";
      else if (line.startsWith("a=rid:")) {
        const [rid, direction] = line.slice(6).trim().split(" ");
        if (direction === "send") current.rids.push(rid);
      }
    }
  }
  return sections;
}

/** The address of an ICE candidate line ("candidate:..." with or without "a="), or "" when unreadable. */
export function candidateAddress(candidate: string): string {
  const fields = candidate.replace(/^a=/, "").split(" ");
  return fields.length >= 8 ? fields[4] : "";
}

/** Removes candidate lines whose address is not `address`, so only that address is ever offered. */
export function keepCandidates(sdp: string, address: string): string {
  return sdp
    .split("\r\n")
    .filter((line) => !line.startsWith("a=candidate:") || candidateAddress(line) === address)
    .join("\r\n");
}
