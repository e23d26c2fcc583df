import type { RealtimeChannel } from "@supabase/realtime-js";
import { getRealtimeClient, realtimeAuthReady } from "./client";

export type SubscribeStatus = "SUBSCRIBED" | "CHANNEL_ERROR" | "TIMED_OUT" | "CLOSED";

export interface TopicOptions {
  /** Handlers by broadcast event name; each receives the event's payload, unchecked. */
  broadcast?: Record<string, (payload: unknown) => void>;
  /** Opens the topic as a presence channel keyed by this value. */
  presenceKey?: string;
  /** Presence "sync", "join" and "leave". */
  onPresence?: () => void;
  onStatus?: (status: SubscribeStatus) => void;
}

/** One listener's own subscription to a topic. Nothing reaches its handlers after `close`. */
export interface TopicListener {
  readonly topic: string;
  /** Sends a broadcast, or queues it until the subscription is confirmed. */
  send(event: string, payload: Record<string, unknown>): void;
  track(state: Record<string, unknown>): Promise<void>;
  presenceState(): Record<string, unknown[]>;
  /** Ends this subscription; `untrack` first removes this client's presence when it is the topic's last listener. */
  close(options?: { untrack?: boolean }): void;
}

// Several parts of the page may listen to one topic (a chat pane and the message alerts). The realtime
// client keeps one channel per topic, so listeners share it here and each gets its own status reports;
// the channel is left when its last listener closes.
interface SharedChannel {
  topic: string;
  listeners: Set<Listener>;
  channel: RealtimeChannel | null;
  status: SubscribeStatus | null;
}

const shared = new Map<string, SharedChannel>();
/** Topics whose previous channel is still being left; a new channel for them waits for that. */
const leaving = new Map<string, Promise<void>>();

class Listener implements TopicListener {
  private open = true;
  private queue: { event: string; payload: Record<string, unknown> }[] = [];

  constructor(
    private readonly entry: SharedChannel,
    private readonly options: TopicOptions,
  ) {}

  get topic(): string {
    return this.entry.topic;
  }

  deliver(event: string, payload: unknown): void {
    if (this.open) this.options.broadcast?.[event]?.(payload);
  }

  presenceChanged(): void {
    if (this.open) this.options.onPresence?.();
  }

  report(status: SubscribeStatus): void {
    if (!this.open) return;
    if (status === "SUBSCRIBED") this.flush();
    this.options.onStatus?.(status);
  }

  private flush(): void {
    const queued = this.queue;
    this.queue = [];
    for (const { event, payload } of queued) this.send(event, payload);
  }

  send(event: string, payload: Record<string, unknown>): void {
    if (!this.open) return;
    const { channel, status } = this.entry;
    if (channel && status === "SUBSCRIBED") void channel.send({ type: "broadcast", event, payload });
    else this.queue.push({ event, payload });
  }

  async track(state: Record<string, unknown>): Promise<void> {
    const { channel } = this.entry;
    if (!this.open || !channel) return;
    const answer = await channel.track(state);
    if (answer !== "ok") throw new Error(`presence track ${answer}`);
  }

  presenceState(): Record<string, unknown[]> {
    return (this.entry.channel?.presenceState() ?? {}) as Record<string, unknown[]>;
  }

  close({ untrack = false }: { untrack?: boolean } = {}): void {
    if (!this.open) return;
    this.open = false;
    this.queue = [];
    const entry = this.entry;
    entry.listeners.delete(this);
    if (entry.listeners.size > 0 || shared.get(entry.topic) !== entry) return;
    shared.delete(entry.topic);
    const channel = entry.channel;
    entry.channel = null;
    if (channel) leave(entry.topic, channel, untrack);
  }
}

function leave(topic: string, channel: RealtimeChannel, untrack: boolean): void {
  const done = (async () => {
    if (untrack) await channel.untrack().catch(() => {});
    const client = await getRealtimeClient();
    await client?.removeChannel(channel);
  })().catch(() => {});
  leaving.set(topic, done);
  void done.then(() => {
    if (leaving.get(topic) === done) leaving.delete(topic);
  });
}

async function join(entry: SharedChannel, options: TopicOptions): Promise<void> {
  await leaving.get(entry.topic);
  const client = await getRealtimeClient();
  if (!client) return;
  await realtimeAuthReady();
  // The join is composed when subscribing, so the client must hold the current token before that.
  await client.setAuth().catch(() => {});
  if (shared.get(entry.topic) !== entry || entry.listeners.size === 0) return;

  const presence = options.presenceKey === undefined ? {} : { presence: { key: options.presenceKey } };
  // A client never receives its own broadcasts.
  const channel = client.channel(entry.topic, { config: { broadcast: { self: false, ack: false }, ...presence } });
  channel.on("broadcast", { event: "*" }, (message: { event: string; payload?: unknown }) => {
    for (const listener of [...entry.listeners]) listener.deliver(message.event, message.payload);
  });
  if (options.presenceKey !== undefined) {
    const changed = () => {
      for (const listener of [...entry.listeners]) listener.presenceChanged();
    };
    channel.on("presence", { event: "sync" }, changed);
    channel.on("presence", { event: "join" }, changed);
    channel.on("presence", { event: "leave" }, changed);
  }
  entry.channel = channel;
  channel.subscribe((status) => {
    if (entry.channel !== channel) return;
    entry.status = status as SubscribeStatus;
    for (const listener of [...entry.listeners]) listener.report(entry.status);
  });
}

/**
 * Subscribes to a topic for one listener. Listeners of the same topic share the realtime channel (and so its
 * options: the first listener's decide), but each holds its own subscription: closing one leaves the others
 * receiving, and a listener that joins a topic already confirmed gets its own "SUBSCRIBED" report.
 */
export function openTopic(topic: string, options: TopicOptions = {}): TopicListener {
  let entry = shared.get(topic);
  const isNew = !entry;
  if (!entry) {
    entry = { topic, listeners: new Set(), channel: null, status: null };
    shared.set(topic, entry);
  }
  const listener = new Listener(entry, options);
  entry.listeners.add(listener);
  if (isNew) void join(entry, options);
  else if (entry.status === "SUBSCRIBED") queueMicrotask(() => listener.report("SUBSCRIBED"));
  return listener;
}
