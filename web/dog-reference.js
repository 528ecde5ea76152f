// Injury first aid, disease explanations and body-condition topics with
// their reference keys. The tables hold no rows yet, so nothing is answered.

export const injuries = [];
export const subjects = [];

// dogExtension(title, body) -> {mode, sources, paragraphs} or null.
export function dogExtension(title = '', body = '') {
  return null;
}
