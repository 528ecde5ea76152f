// Breed answers from the breed register. The register is not read yet, so
// no breed answer is written.

// breedReply(intro, title, body, intent) -> a plan, or null.
export function breedReply(intro, title = '', body = '', intent = undefined) {
  return null;
}
