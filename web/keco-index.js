// The occupation groups of 한국고용직업분류 2025, in code order, as its handbook
// (한국고용직업분류 2025 해설서, 한국고용정보원) lists them.
//
// Columns: code (four digits), title as the handbook writes it, the handbook PDF
// page of the group, the handbook's example job names, and a one-phrase summary
// of the group's work ending in a verb stem without 하다 (career-index.js turns
// it into "…하는 일입니다.").
//
// Codes, titles, pages and example names are transcribed from the handbook
// only; a row is added here when it has been checked against the handbook page.

const rows = [
  ['0111', '의회 의원', 68, [], '조례나 예산안을 심의하고 행정을 점검'],
];

/** The index rows: { code, title, page, examples, summary }. */
export const occupationIndex = Object.freeze(rows.map(([code, title, page, examples, summary]) =>
  Object.freeze({ code, title, page, examples: Object.freeze([...examples]), summary })));
