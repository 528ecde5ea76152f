// The practical-reading addition and the length review. Up to two practical
// paragraphs that bring something new are added while the answer stays
// within seven blocks (the greeting counts as one).

import { readings } from './practical-reading.js';
import { planLinks } from './reference-view.js';

export const shortAnswerMessage = '설명을 조금 더 보강할 수 있어요.';

const maxBlocks = 7;
const maxAdded = 2;
const overlapLimit = 0.29;
const skippedKeys = new Set(['vocal', 'gutSounds', 'reflection', 'comfort']);
const siteSlang = /야리\s*[끼키기]리|함바|데마찌|시마이|곰방/;
const slangWithMoney = /일당|얼마|금액|숙소|이동|교통/;

// Endings removed from a word before comparing; a longer ending wins, and
// between endings of one length the earlier row wins.
export const stemEndings = ['으로', '에서', '으면', '거나', '하게', '에는', '다면', '까지', '에도', '라도',
  '에게', '이나', '하는', '했던', '부터', '처럼', '을', '를', '은', '는', '가', '이', '로', '에', '도'];

// stems(text) -> the set of word stems longer than one character.
export function stems(text) {
  const out = new Set();
  for (const [word] of String(text ?? '').matchAll(/[가-힣a-zA-Z0-9]{2,}/g)) {
    let stem = word;
    for (let at = 0; at < word.length; at++) {
      const ending = stemEndings.find((e) => e.length === word.length - at && word.endsWith(e));
      if (ending) { stem = word.slice(0, at); break; }
    }
    if (stem.length > 1) out.add(stem);
  }
  return out;
}

// overlap(a, b) -> shared stems divided by the size of the smaller set (at least 1).
export function overlap(a, b) {
  let shared = 0;
  for (const stem of a) if (b.has(stem)) shared++;
  return shared / Math.max(1, Math.min(a.size, b.size));
}

export function blocks(text) {
  return String(text ?? '').split(/\n[ \t]*\n/).map((b) => b.trim()).filter(Boolean);
}

// checkedLength(plan, mode, title, body) -> the plan with up to two practical
// paragraphs appended, or the plan unchanged.
export function checkedLength(plan, mode, title = '', body = '') {
  if (!plan || !plan.text) return plan;
  if (plan.mode === 'context' || plan.mode === 'emergency' || skippedKeys.has(plan.key)) return plan;
  const question = `${title} ${body}`;
  if (mode === 'jobs' && siteSlang.test(question) && !slangWithMoney.test(question)) return plan;
  const bank = readings(mode, question, plan);
  const current = blocks(plan.text);
  if (bank.length === 0 || current.length >= maxBlocks) return plan;

  const query = stems(question);
  if (query.size === 0) return plan;
  const seen = current.slice(1).map(stems);
  const keys = [...new Set(Array.isArray(plan.sources) ? plan.sources : [])];
  const candidates = bank
    .flatMap(([, , rowKeys, notes]) => notes.map((note) => ({ note, rowKeys, own: stems(note) })))
    .map((c, order) => ({ ...c, order, score: overlap(c.own, query) }))
    .sort((a, b) => b.score - a.score || a.order - b.order);

  const allowed = Math.min(maxAdded, maxBlocks - current.length);
  const added = [];
  for (const candidate of candidates) {
    if (added.length >= allowed) break;
    if (seen.some((paragraph) => overlap(candidate.own, paragraph) > overlapLimit)) continue;
    added.push(candidate.note);
    seen.push(candidate.own);
    for (const key of candidate.rowKeys) if (!keys.includes(key)) keys.push(key);
  }
  if (added.length === 0) return plan;

  const next = {
    ...plan,
    text: [plan.text, ...added].join('\n\n'),
    originalLinks: planLinks(plan, mode, question),
  };
  if (keys.length > 0) next.sources = keys;
  return next;
}

// lengthIssue(plan, text) -> the short-answer message when the plan sets a
// positive minimum and the trimmed text is not empty but shorter than it.
export function lengthIssue(plan, text) {
  const minimum = Number(plan?.minimum) || 0;
  const trimmed = String(text ?? '').trim();
  return minimum > 0 && trimmed && trimmed.length < minimum ? shortAnswerMessage : '';
}
