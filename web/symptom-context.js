// Seizure and collapse reading, grounding of seizure wording, and the sound
// answers. Until the readings are in place no seizure is ever reported, no
// wording is flagged and no sound answer is written.

// seizureState(title, body) -> "unconfirmed", "reported" or "ended".
export function seizureState(title = '', body = '') {
  return 'unconfirmed';
}

// groundingIssue(answer, plan) -> a review message, or an empty string.
export function groundingIssue(answer, plan) {
  return '';
}

// vocalPlan(title, body) -> an answer section about sounds, or null.
export function vocalPlan(title = '', body = '') {
  return null;
}
