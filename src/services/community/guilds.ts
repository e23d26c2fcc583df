import { checkOnly, checkThenParse, failure, get, parseThenCheck, segment, send } from "./http";
import type { Channel, ChannelType, Guild, GuildMember } from "./records";

// Create, rename and join share one check, so they share its text.
const guildWrite = failure("Failed to create guild", true);
const channelWrite = failure("Failed to create channel", true);

export async function listGuilds(): Promise<Guild[]> {
  const body = await parseThenCheck(await get("/api/v1/guilds"), failure("Failed to load guilds"));
  return body.data as Guild[];
}

export async function createGuild(name: string): Promise<Guild> {
  const body = await parseThenCheck(await send("POST", "/api/v1/guilds", { name }), guildWrite);
  return body.data as Guild;
}

export async function renameGuild(guildId: string, name: string): Promise<Guild> {
  const body = await parseThenCheck(await send("PATCH", `/api/v1/guilds/${segment(guildId)}`, { name }), guildWrite);
  return body.data as Guild;
}

export async function joinGuildByInvite(inviteCode: string): Promise<Guild> {
  const body = await parseThenCheck(await send("POST", "/api/v1/guilds/join", { invite_code: inviteCode }), guildWrite);
  return body.data as Guild;
}

export async function fetchGuildInviteCode(guildId: string): Promise<string> {
  const response = await get(`/api/v1/guilds/${segment(guildId)}/invite`);
  const body = await checkThenParse(response, failure("Failed to fetch guild invite", true));
  return (body.data as { invite_code: string }).invite_code;
}

export async function leaveGuild(guildId: string): Promise<void> {
  checkOnly(await send("DELETE", `/api/v1/guilds/${segment(guildId)}/members/me`), failure("Failed to leave guild", true));
}

export async function listChannels(guildId: string): Promise<Channel[]> {
  const response = await get(`/api/v1/guilds/${segment(guildId)}/channels`);
  const body = await parseThenCheck(response, failure("Failed to load channels"));
  return body.data as Channel[];
}

export async function createChannel(guildId: string, slug: string, type: ChannelType): Promise<Channel> {
  const response = await send("POST", `/api/v1/guilds/${segment(guildId)}/channels`, { slug, type });
  const body = await parseThenCheck(response, channelWrite);
  return body.data as Channel;
}

export async function renameChannel(channelId: string, slug: string): Promise<Channel> {
  const body = await parseThenCheck(await send("PATCH", `/api/v1/channels/${segment(channelId)}`, { slug }), channelWrite);
  return body.data as Channel;
}

export async function deleteChannel(channelId: string): Promise<void> {
  checkOnly(await send("DELETE", `/api/v1/channels/${segment(channelId)}`), failure("Failed to delete channel", true));
}

export async function listMembers(guildId: string): Promise<GuildMember[]> {
  const response = await get(`/api/v1/guilds/${segment(guildId)}/members`);
  const body = await parseThenCheck(response, failure("Failed to load members"));
  return body.data as GuildMember[];
}
