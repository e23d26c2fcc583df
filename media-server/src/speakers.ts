/**
 * Active-speaker detection from the RFC 6464 audio level that publishers put on each audio packet
 * (0 is the loudest, 127 silence, in -dBov). Pure logic: levels and times in, speaker sets out.
 */

/** A packet at least this loud (in -dBov) counts as voiced. */
export const ACTIVE_LEVEL = 40;
/** Share of voiced packets in the window that makes a participant an active speaker. */
export const ACTIVE_SHARE = 0.3;
/** Length of the observation window, in milliseconds. */
export const WINDOW_MS = 600;

export interface Speaker {
  sid: string;
  /** Loudness from 0 (silence) to 1 (full scale). */
  level: number;
}

interface Sample {
  at: number;
  level: number;
}

export class SpeakerDetector {
  private samples = new Map<string, Sample[]>();

  /** Records one audio packet's level for a participant. */
  observe(sid: string, level: number, at: number) {
    let list = this.samples.get(sid);
    if (!list) this.samples.set(sid, (list = []));
    list.push({ at, level });
  }

  forget(sid: string) {
    this.samples.delete(sid);
  }

  /** The active speakers at `now`, loudest first. */
  speakers(now: number): Speaker[] {
    const result: Speaker[] = [];
    for (const [sid, list] of this.samples) {
      const recent = list.filter((s) => now - s.at <= WINDOW_MS);
      this.samples.set(sid, recent);
      if (recent.length === 0) continue;
      const voiced = recent.filter((s) => s.level <= ACTIVE_LEVEL);
      if (voiced.length / recent.length < ACTIVE_SHARE) continue;
      const meanDbov = voiced.reduce((sum, s) => sum + s.level, 0) / voiced.length;
      result.push({ sid, level: Math.pow(10, -meanDbov / 20) });
    }
    return result.sort((a, b) => b.level - a.level);
  }
}

/** Whether two speaker lists name the same participants in the same order. */
export function sameSpeakers(a: Speaker[], b: Speaker[]): boolean {
  return a.length === b.length && a.every((s, i) => s.sid === b[i].sid);
}
