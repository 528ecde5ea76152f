// Everyday care and common-condition answers. The care table holds no rows
// yet, so no care section is written.

export const medicalTopics = [];
export const care = [];

// careReply(title, body) -> {mode, paragraphs} or null.
export function careReply(title = '', body = '') {
  return null;
}
