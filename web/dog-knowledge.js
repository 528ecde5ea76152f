// The behaviour and clothing handbooks and the answer to a dog sniffing a
// person. The handbooks hold no entries yet, so nothing is answered here.

export const behavior = [];
export const fashion = [];

// handbookReply(title, body, clothing) -> two handbook paragraphs, or null.
export function handbookReply(title = '', body = '', clothing = false) {
  return null;
}

// scentReply(text) -> three paragraphs, or null.
export function scentReply(text = '') {
  return null;
}
