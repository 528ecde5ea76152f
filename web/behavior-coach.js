// Behaviour cases told by a subject and a reaction pattern. The case table
// holds no rows yet, so no case applies.

export const cases = [];

// behaviorCase(title, body) -> {key, sources, paragraphs} or null.
export function behaviorCase(title = '', body = '') {
  return null;
}
