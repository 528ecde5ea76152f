// Depth addition: example paragraphs from a per-mode bank, appended when the
// question names their subject. The banks hold no rows yet, so every plan
// passes through unchanged.

export const dogBank = [];
export const jobBank = [];

// detailed(plan, mode, title, body) -> the plan with up to two example
// paragraphs appended, or the plan unchanged.
export function detailed(plan, mode, title = '', body = '') {
  return plan;
}
