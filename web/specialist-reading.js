// Topic cards of the specialist shelf for questions that ask what something
// is. No cards are read yet, so no topic plan is written.

// specialistReading(intro, title, body, intent) -> a plan, or null.
export function specialistReading(intro, title = '', body = '', intent = undefined) {
  return null;
}
