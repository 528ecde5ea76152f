// Health answers from symptom patterns. The condition table holds no rows
// yet, so no health section is written.

export const conditions = [];

// healthPlan(text, title, body) -> a health answer section, or null.
export function healthPlan(text, title = text, body = '') {
  return null;
}
