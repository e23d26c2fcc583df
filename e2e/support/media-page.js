// Runs inside the test page beside the unmodified livekit-client browser build (window.LivekitClient):
// one room per page, and small operations the end-to-end tests call through page.evaluate.
window.harness = (() => {
  const LK = window.LivekitClient;
  const state = { room: null, events: [], data: [], speakers: [], timers: [] };
  const record = (type, detail) => state.events.push({ type, ...detail });

  function watch(room) {
    room.on(LK.RoomEvent.ParticipantConnected, (p) => record("participantConnected", { identity: p.identity }));
    room.on(LK.RoomEvent.ParticipantDisconnected, (p) => record("participantDisconnected", { identity: p.identity }));
    room.on(LK.RoomEvent.DataReceived, (payload, p, kind, topic) =>
      state.data.push({ text: new TextDecoder().decode(payload), from: p ? p.identity : null, kind, topic: topic ?? null }),
    );
    room.on(LK.RoomEvent.ActiveSpeakersChanged, (speakers) => state.speakers.push(speakers.map((s) => s.identity)));
    room.on(LK.RoomEvent.TrackMuted, (pub, p) => record("trackMuted", { identity: p.identity, source: pub.source }));
    room.on(LK.RoomEvent.TrackUnmuted, (pub, p) => record("trackUnmuted", { identity: p.identity, source: pub.source }));
    room.on(LK.RoomEvent.TrackUnpublished, (pub, p) => record("trackUnpublished", { identity: p.identity, source: pub.source }));
    room.on(LK.RoomEvent.TrackSubscribed, (track, pub, p) => {
      record("trackSubscribed", { identity: p.identity, kind: track.kind, source: track.source, name: pub.trackName });
      const element = track.attach();
      element.muted = true;
      element.dataset.identity = p.identity;
      element.dataset.source = track.source;
      document.body.appendChild(element);
    });
    room.on(LK.RoomEvent.TrackUnsubscribed, (track, pub, p) => {
      record("trackUnsubscribed", { identity: p.identity, kind: track.kind, source: track.source });
      track.detach().forEach((element) => element.remove());
    });
    room.on(LK.RoomEvent.Disconnected, (reason) => record("disconnected", { reason }));
  }

  return {
    async connect(url, token, connectOptions) {
      const room = new LK.Room();
      state.room = room;
      watch(room);
      await room.connect(url, token, connectOptions);
      return {
        identity: room.localParticipant.identity,
        sid: room.localParticipant.sid,
        room: room.name,
        remotes: [...room.remoteParticipants.values()].map((p) => p.identity),
      };
    },
    /** Subscribes by hand to a remote participant's track of that source (for rooms joined without auto-subscribe). */
    subscribe(identity, source) {
      const participant = state.room.getParticipantByIdentity(identity);
      const publication = participant && participant.getTrackPublication(source);
      if (!publication) return false;
      publication.setSubscribed(true);
      return true;
    },
    async enableMicrophone() {
      try {
        await state.room.localParticipant.setMicrophoneEnabled(true);
        return "ok";
      } catch (error) {
        return String(error && error.message);
      }
    },
    async setMicrophoneMuted(muted) {
      const pub = state.room.localParticipant.getTrackPublication(LK.Track.Source.Microphone);
      await (muted ? pub.mute() : pub.unmute());
    },
    /** Publishes an animated canvas as the screen-share track "screen", with the library's defaults. */
    async publishCanvasScreen(width, height) {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext("2d");
      let frame = 0;
      state.timers.push(
        setInterval(() => {
          frame += 1;
          // A mostly still picture with a moving counter, like a shared screen.
          context.fillStyle = "#1e3a5f";
          context.fillRect(0, 0, width, height);
          context.fillStyle = "#f5f5f5";
          context.font = `${Math.round(height / 6)}px sans-serif`;
          context.fillText(`frame ${frame}`, (frame * 17) % Math.max(1, width - height), height / 2);
        }, 100),
      );
      const [track] = canvas.captureStream(10).getVideoTracks();
      const publication = await state.room.localParticipant.publishTrack(track, {
        source: LK.Track.Source.ScreenShare,
        name: "screen",
      });
      return { sid: publication.trackSid, simulcasted: !!publication.simulcasted };
    },
    async stopScreen() {
      const pub = state.room.localParticipant.getTrackPublication(LK.Track.Source.ScreenShare);
      await state.room.localParticipant.unpublishTrack(pub.track);
    },
    async publishData(text, reliable, destinationIdentities) {
      await state.room.localParticipant.publishData(new TextEncoder().encode(text), {
        reliable,
        destinationIdentities,
      });
    },
    /** The decoded size and frame count of a participant's video of that source, or null. */
    video(identity, source) {
      const element = document.querySelector(`video[data-identity="${identity}"][data-source="${source}"]`);
      if (!element) return null;
      return {
        width: element.videoWidth,
        height: element.videoHeight,
        frames: element.getVideoPlaybackQuality().totalVideoFrames,
      };
    },
    /** Frames the browser has sent of its screen share, per simulcast layer. */
    async screenFramesSent() {
      const pub = state.room.localParticipant.getTrackPublication(LK.Track.Source.ScreenShare);
      const report = await pub.track.sender.getStats();
      const layers = {};
      report.forEach((s) => {
        if (s.type === "outbound-rtp") layers[s.rid || ""] = { frames: s.framesSent, width: s.frameWidth, height: s.frameHeight };
      });
      return layers;
    },
    remotes() {
      return [...state.room.remoteParticipants.values()].map((p) => ({
        identity: p.identity,
        tracks: [...p.trackPublications.values()].map((t) => ({ source: t.source, muted: t.isMuted, subscribed: t.isSubscribed })),
      }));
    },
    events: () => state.events,
    data: () => state.data,
    speakers: () => state.speakers,
    async disconnect() {
      state.timers.forEach(clearInterval);
      if (state.room) await state.room.disconnect();
    },
  };
})();
