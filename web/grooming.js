// Grooming answers from the grooming sections of the specialist shelf. No
// sections are read yet, so no grooming answer is written.

// groomingReply(intro, title, body, intent) -> a plan, or null.
export function groomingReply(intro, title = '', body = '', intent = undefined) {
  return null;
}
