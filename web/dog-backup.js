// The conservative fallback answer for dog questions no other module
// answered. The situation table holds no rows yet, so no fallback is written.

export const situations = [];

// backupDogReply(intro, title, body, intent, options) -> a plan, or null.
export function backupDogReply(intro, title = '', body = '', intent = undefined, { video = false } = {}) {
  return null;
}
