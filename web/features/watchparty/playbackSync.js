// Keeping one player in step with the room's playback state. Times are in
// seconds, clocks in milliseconds; `now` is the local clock.

export const SEEK_TOLERANCE_S = 0.5;
export const DRIFT_TOLERANCE_S = 1.5;
export const RATE_TOLERANCE = 0.01;
export const GUARD_MS = 400;
export const SYNC_GUARD_MS = 800;
export const DRIFT_TICK_MS = 3000;
export const RATES = [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2];

// Local clock minus the platform's, from a room record that carries `serverNowMs`.
export const clockOffset = (room, now = Date.now()) =>
  room && typeof room.serverNowMs === 'number' ? now - room.serverNowMs : 0;

// Where the room's playback is now.
export function expectedPosition(room, offset, now = Date.now()) {
  const time = Number(room.playbackTime) || 0;
  if (!room.playbackPlaying) return Math.max(0, time);
  const rate = Number(room.playbackRate) || 1;
  const elapsed = Math.max(0, (now - offset - (Number(room.playbackUpdatedAtMs) || 0)) / 1000);
  return Math.max(0, time + elapsed * rate);
}

export const isAway = (position, target, tolerance = SEEK_TOLERANCE_S) => Math.abs(position - target) > tolerance;
export const rateDiffers = (a, b) => Math.abs(a - b) > RATE_TOLERANCE;

// Whether the drift corrector moves a member's player to `expected`.
export const driftNeedsFix = ({ canControl, playing, expected, position }) =>
  !canControl && Boolean(playing) && expected > 0 && isAway(position, expected, DRIFT_TOLERANCE_S);

// The echo guard: while set, the player's own events are the screen's doing
// and send nothing.
export function createGuard(clock = () => Date.now()) {
  let until = 0;
  return {
    set: (ms) => (until = Math.max(until, clock() + ms)),
    active: () => clock() < until,
  };
}

// The address the player loads the room's file from, or '' without a stream.
export function mediaUrl(room, { apiBase, isHost, userToken, memberToken }) {
  if (!room || room.currentFileStreamId === undefined || room.currentFileStreamId === null || room.currentFileStreamId === '') return '';
  const base = `${apiBase}/storage/preview/${encodeURIComponent(room.currentFileStreamId)}`;
  if (isHost && userToken) return `${base}?token=${encodeURIComponent(userToken)}`;
  if (memberToken) return `${base}?wpToken=${encodeURIComponent(memberToken)}`;
  return base;
}

// The hub's address; a signed-in user's token goes along as it is.
export const hubUrl = (apiOrigin, userToken) =>
  `${apiOrigin}/hubs/watchparty${userToken ? `?access_token=${userToken}` : ''}`;
