// Search over the national occupation classification (한국고용직업분류 2025):
// recognising occupation names in a question, describing them, listing rows for
// the reference desk and linking each row to its page of the handbook.
//
// The search terms and the word index are built once, when the module loads.
// `occupationSearch` builds the same functions over any list of rows.

import { occupationIndex } from './keco-index.js';

/** The classification handbook (PDF); rows link into it by page. */
export const handbookAddress = 'https://www.keis.or.kr/keis/ko/proj/114/pblc/detail.do?categoryIdx=125&pubIdx=11172';

const dropped = /[\s·ㆍ‧・()]/gu;

/**
 * Compatibility-normalised, lower case, without white space, middle dots or
 * brackets. The marks are dropped before normalising as well, because NFKC turns
 * the Hangul middle dot "ㆍ" into a jamo that would otherwise stay.
 */
export function foldOccupationText(text) {
  return String(text || '').replace(dropped, '').normalize('NFKC').toLowerCase().replace(dropped, '');
}

/** What may follow an occupation name when a question is about it. */
export const questionTail = /^(?:이랑|란|라는|라고|라는데|도|[가은는을를와과의이]|랑|하고|나|직무|직업|업무|하는|하시는|되려|뜻|뭐|무슨|어떤|차이|비교|채용|모집|취업|구직|지원|$)/;

/** The folded title and example names of a row, without duplicates. */
export function searchTerms(row) {
  return [...new Set([row.title, ...(row.examples || [])].map(foldOccupationText).filter(Boolean))];
}

/**
 * The search functions over a list of rows: `namedOccupations` and
 * `directorySearch` as exported below, plus the `terms` of each row and the
 * `wordIndex` (term → row, or null when two rows share the term).
 */
export function occupationSearch(rows) {
  const terms = rows.map(searchTerms);
  const wordIndex = new Map();
  rows.forEach((row, i) => {
    for (const term of terms[i]) {
      if (term.length < 2) continue;
      if (!wordIndex.has(term)) wordIndex.set(term, row);
      else if (wordIndex.get(term) !== row) wordIndex.set(term, null);
    }
  });

  function namedOccupations(text) {
    const folded = foldOccupationText(text);
    const found = [];
    if (folded) {
      for (const [word, row] of wordIndex) {
        if (!row) continue;
        const start = folded.indexOf(word);
        if (start < 0) continue;
        const end = start + word.length;
        if (questionTail.test(folded.slice(end))) found.push({ start, end, row, word });
      }
    }
    found.sort((a, b) => a.start - b.start || (b.end - b.start) - (a.end - a.start));
    const chosen = [];
    for (const hit of found) {
      if (chosen.length === 2) break;
      const clash = chosen.some((c) => c.row === hit.row || (hit.start < c.end && c.start < hit.end));
      if (!clash) chosen.push(hit);
    }
    return chosen;
  }

  function directorySearch(query, limit = 40) {
    const key = foldOccupationText(query);
    const out = [];
    for (let i = 0; i < rows.length && out.length < limit; i++) {
      if (!key || rows[i].code.startsWith(key) || terms[i].some((t) => t.includes(key))) out.push(rows[i]);
    }
    return out;
  }

  return { terms, wordIndex, namedOccupations, directorySearch };
}

const search = occupationSearch(occupationIndex);

/**
 * At most two occupations named in the text, as hits { start, end, row, word }
 * on the folded text: in order of appearance, the longer name first at the same
 * place, never two overlapping hits or two hits on one row.
 */
export function namedOccupations(text) {
  return search.namedOccupations(text);
}

/** Index rows in index order whose code starts with the query or whose terms contain it. */
export function directorySearch(query, limit = 40) {
  return search.directorySearch(query, limit);
}

/**
 * The handbook page of a row; the handbook itself while the row's page has not
 * been checked, rather than a link to a guessed page.
 */
export function occupationLink(row) {
  return Number.isInteger(row && row.page) ? `${handbookAddress}#page=${row.page}` : handbookAddress;
}

function hasFinalConsonant(word) {
  const code = String(word).slice(-1).charCodeAt(0);
  return code >= 0xac00 && code <= 0xd7a3 && (code - 0xac00) % 28 !== 0;
}

const irregularEndings = Object.freeze([
  ['돌봄', '돌보는 일입니다.'],
  ['세움', '세우는 일입니다.'],
  ['옮김', '옮기는 일입니다.'],
]);

/** "…을 점검" → "…을 점검하는 일입니다."; "…을 돌봄" → "…을 돌보는 일입니다.". */
export function workSentence(summary) {
  const phrase = String(summary || '').trim();
  for (const [ending, sentence] of irregularEndings) {
    if (phrase.endsWith(ending)) return phrase.slice(0, -ending.length) + sentence;
  }
  return `${phrase}하는 일입니다.`;
}

/** Fixed paragraphs of the occupation answer. */
export const occupationParagraphs = Object.freeze({
  comparison: '두 직업은 이름보다 실제로 맡는 일을 나란히 놓고 보면 차이가 잘 보여요. 한 회사 안에서 각자 무엇을 끝까지 완성하고, 그 결과를 누구에게 넘기는지 비교해 보세요.',
  application: '실제 공고를 볼 때는 담당 업무를 내가 직접 맡을 일과 옆에서 도울 일로 나눠 읽어 보세요. 채용 담당자에게 입사 첫 달에 맡게 될 일 하나와, 그 일을 잘했다고 보는 기준을 물어보면 실제 모습을 알기 쉬워요.',
  alsoSearch: '이 이름들로도 함께 검색해 보고, 공고에 적힌 담당 업무가 생각한 일과 맞는지 확인해 보세요.',
});

function namedForm(hit) {
  const { row, word } = hit;
  const names = [row.title, ...(row.examples || [])];
  return names.find((name) => foldOccupationText(name) === word) || row.title;
}

function describeHit(hit) {
  const { row } = hit;
  const named = namedForm(hit);
  const particle = hasFinalConsonant(named) ? '은' : '는';
  const sentence = workSentence(row.summary);
  if (named === row.title) return { named, paragraph: `${row.title}${particle} ${sentence}` };
  const told = sentence.replace(/일입니다\.$/, '거예요.');
  return {
    named,
    paragraph: `${named}${particle} 한국고용직업분류에서 ‘${row.title}’에 속해요. 이 분류에서 하는 대표적인 일은 ${told}`,
  };
}

/**
 * The occupation answer: each occupation's place in the classification and its
 * work, then a comparison (two occupations) or the other names of the group and
 * how to read a posting (one occupation).
 */
export function occupationPlan(intro, hits, comparison = false) {
  const used = (hits || []).slice(0, comparison ? 2 : 1);
  const paragraphs = [];
  const described = used.map(describeHit);
  for (const d of described) paragraphs.push(d.paragraph);
  if (used.length === 2) {
    paragraphs.push(occupationParagraphs.comparison);
  } else if (used.length === 1) {
    const { row } = used[0];
    const skip = new Set([foldOccupationText(described[0].named), foldOccupationText(row.title)]);
    const others = [];
    for (const name of row.examples || []) {
      const folded = foldOccupationText(name);
      if (skip.has(folded)) continue;
      skip.add(folded);
      others.push(name);
      if (others.length === 2) break;
    }
    if (others.length) {
      const quoted = others.map((name) => `‘${name}’`).join(', ');
      paragraphs.push(`공식 분류에서 같은 항목으로 찾을 수 있는 직업명에는 ${quoted} 등이 있어요. ${occupationParagraphs.alsoSearch}`);
    }
    paragraphs.push(occupationParagraphs.application);
  }
  const greeting = String(intro || '').trim();
  return {
    text: [greeting, ...paragraphs].filter(Boolean).join('\n\n'),
    mode: 'jobs',
    hits: [],
    sources: ['keco'],
    occupations: used.map((hit) => hit.row.code),
  };
}
