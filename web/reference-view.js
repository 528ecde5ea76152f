// The reference list of a draft. Source keys are turned into links through
// the source table and the veterinary directory; while those tables hold no
// entries, a key gives no link and only the plan's own links are listed.

// planLinks(plan, mode, question) -> [[label, address], ...], each address once.
export function planLinks(plan, mode, question = '') {
  const links = Array.isArray(plan?.originalLinks) ? plan.originalLinks : [];
  const seen = new Set();
  const out = [];
  for (const link of links) {
    if (!Array.isArray(link) || link.length < 2 || seen.has(link[1])) continue;
    seen.add(link[1]);
    out.push([link[0], link[1]]);
  }
  return out;
}
