// Specific situations, the general clothing overview, out-of-field answers
// and guide details. The tables hold no rows yet: no situation or
// out-of-field answer is found and no detail paragraph is written.

export const situations = [];

// The general clothing overview paragraphs.
export const clothingOverview = [];

// specificReply(title, summary, body) -> {key, weight, inTitle, paragraphs} or null.
export function specificReply(title = '', summary = '', body = '') {
  return null;
}

// unrelatedReply(title, whole) -> paragraphs of an out-of-field answer, or null.
export function unrelatedReply(title = '', whole = '') {
  return null;
}

// intentDetail(key, text) -> the detail paragraph of a guide key, or ''.
export function intentDetail(key, text = '') {
  return '';
}
