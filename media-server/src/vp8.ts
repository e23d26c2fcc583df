/**
 * Whether a VP8 RTP payload starts a key frame: the first packet of a partition (S bit, partition 0)
 * whose frame header has the inverse key-frame bit cleared. Short or truncated payloads are not key frames.
 */
export function isVp8KeyFrameStart(payload: Uint8Array): boolean {
  if (payload.length < 1) return false;
  const first = payload[0];
  const extended = (first & 0x80) !== 0;
  const start = (first & 0x10) !== 0;
  const partition = first & 0x07;
  if (!start || partition !== 0) return false;
  let offset = 1;
  if (extended) {
    if (payload.length < 2) return false;
    const x = payload[1];
    offset = 2;
    if (x & 0x80) {
      if (payload.length <= offset) return false;
      offset += payload[offset] & 0x80 ? 2 : 1; // 15- or 7-bit picture id
    }
    if (x & 0x40) offset += 1; // TL0PICIDX
    if (x & 0x30) offset += 1; // TID / KEYIDX
  }
  if (payload.length <= offset) return false;
  return (payload[offset] & 0x01) === 0;
}
