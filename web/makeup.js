// Make-up answers for both fields. The readings of the word are not in place
// yet, so no make-up answer is written.

// makeupReply(mode, intro, title, body, intent) -> a plan, or null.
export function makeupReply(mode, intro, title = '', body = '', intent = undefined) {
  return null;
}
