import { test } from 'node:test';
import assert from 'node:assert/strict';
import { workGuide, workGuides, lodgingListingParagraph } from '../../web/work-practice.js';
import { roleQuestion, lookupRoles, roleParagraphs, roleTable } from '../../web/occupations.js';
import {
  namedOccupations, occupationPlan, directorySearch, occupationLink, occupationSearch,
  foldOccupationText, workSentence, handbookAddress, occupationParagraphs,
} from '../../web/career-index.js';
import { occupationIndex } from '../../web/keco-index.js';

test('workGuide picks the guide by trigger', () => {
  const cases = [
    // [text, title, expected guide name or null]
    ['카페 알바생 구하려고 하는데 공고 어떻게 써요', '', '공고 작성'],
    ['지원자 세 명을 면접에서 어떻게 비교할지 모르겠어요', '', '채용 면접 설계'],
    ['재택 부업 채용됐는데 보증금을 먼저 내래요', '', '채용 연락 진위 확인'],
    ['야간조랑 인수 인계할 때 뭘 적어야 하나요', '', '교대 인수인계'],
    ['팀장님 지시가 겹치는데 업무 우선순위를 어떻게 정하죠', '', '업무 우선순위와 보고'],
    ['알바 면접에서 자기소개 뭐라고 하죠', '', '면접 답변'],
    ['경력 기술서 처음 써 봐요', '', '이력서와 경력기술서'],
    ['서류에서 계속 탈락해요', '', '구직이 길어질 때'],
    ['재취업하려고 국비 훈련 알아보는 중이에요', '', '훈련과 직무 전환'],
    ['주야 2교대 근무표 비교 좀 해 주세요', '', '근무 조건 비교'],
    ['야리끼리가 무슨 뜻이에요', '', null],
    ['', '', null],
    // the title wins over an earlier guide that only matches the body
    ['가게 사장인데 구인 중이에요', '면접 준비 어떻게 해요', '면접 답변'],
    ['가게 사장인데 구인 중이에요', '오늘 날씨', '공고 작성'],
  ];
  for (const [text, title, expected] of cases) {
    const guide = workGuide(text, title);
    assert.equal(guide ? guide.name : null, expected, `${title} / ${text}`);
  }
});

test('workGuide returns three paragraphs and the reference keys', () => {
  assert.equal(workGuides.length, 10);
  for (const g of workGuides) assert.equal(g.paragraphs.length, 3, g.name);
  const guide = workGuide('교대 인수인계 요령');
  assert.deepEqual(guide.sources, ['hse']);
  assert.deepEqual(guide.paragraphs, workGuides.find((g) => g.name === '교대 인수인계').paragraphs);
  assert.deepEqual(workGuide('국비 과정 고르는 법').sources, ['work24', 'keco']);
});

test('a listing with lodging gets the lodging paragraph in second place', () => {
  const plain = workGuide('현장 인력 구하려고 공고 올리려요');
  const lodging = workGuide('기숙사 있는 공장 직원 뽑으려고 해요');
  assert.equal(lodging.name, '공고 작성');
  assert.equal(lodging.paragraphs[1], lodgingListingParagraph);
  assert.equal(lodging.paragraphs[0], plain.paragraphs[0]);
  assert.equal(lodging.paragraphs[2], plain.paragraphs[2]);
  assert.notEqual(plain.paragraphs[1], lodgingListingParagraph);
  // the table itself is not changed by the replacement
  assert.notEqual(workGuides[0].paragraphs[1], lodgingListingParagraph);
});

test('roleQuestion', () => {
  const cases = [
    ['형틀목수는 무슨 일을 하나요', true],
    ['피킹이 뭐예요', true],
    ['피킹 알바 구해요', false],
    ['피킹 뭐 하는 건가요', true],
    ['두 직업 차이 알려 주세요', true],
    ['첫 출근 준비물', true],
    ['일당 얼마 받아요', false],
  ];
  for (const [text, expected] of cases) assert.equal(roleQuestion.test(text), expected, text);
});

test('lookupRoles finds names and aliases in order of appearance', () => {
  const cases = [
    ['형틀목수는 무슨 일을 하나요', ['형틀목수']],
    ['거푸집 공 하려는데요', ['형틀목수']],
    ['형틀목수랑 내장목수 차이', ['형틀목수', '내장목수']],
    ['내장 목공이랑 형틀목공 중에', ['내장목수', '형틀목수']],
    ['mct 가공이랑 CNC 선반', ['CNC 가공원']],
    ['상하차 하다가 피커로 옮기려고요', ['택배 상하차', '물류 피킹']],
    ['오늘 점심 뭐 먹지', []],
    ['', []],
  ];
  for (const [text, expected] of cases) {
    assert.deepEqual(lookupRoles(text).map((r) => r.name), expected, text);
  }
});

test('role table rows are complete and match words unique', () => {
  assert.equal(roleTable.length, 74);
  const words = roleTable.flatMap((r) => r.words);
  assert.equal(new Set(words).size, words.length);
  for (const r of roleTable) {
    assert.ok(r.description.endsWith('니다.'), r.name);
    assert.ok(r.detail.length > 0, r.name);
    assert.ok(!/만\s*원|시급|일당|월급|최저임금|근로기준법/.test(r.description + r.detail), r.name);
  }
});

test('roleParagraphs', () => {
  const [form, inner] = lookupRoles('형틀목수 내장목수');
  assert.deepEqual(roleParagraphs([form]), [`형틀목수는 ${form.description}`, form.detail]);
  assert.ok(roleParagraphs([form])[0].startsWith('형틀목수는 콘크리트가 굳을 때까지 기둥·벽·바닥의 모양을 잡아 줄 거푸집을 만드는 일입니다.'));
  assert.deepEqual(roleParagraphs([form, inner], true),
    [`형틀목수는 ${form.description}`, `내장목수는 ${inner.description}`, form.detail, inner.detail]);
  assert.deepEqual(roleParagraphs([form, inner], false), [`형틀목수는 ${form.description}`, form.detail]);
  assert.deepEqual(roleParagraphs([]), []);
  const particles = [['물류 피킹', '물류 피킹은 '], ['마케터', '마케터는 '], ['CNC 가공원', 'CNC 가공원은 '], ['UX 디자이너', 'UX 디자이너는 ']];
  for (const [name, start] of particles) {
    const record = roleTable.find((r) => r.name === name);
    assert.ok(roleParagraphs([record])[0].startsWith(start), name);
  }
});

// A small index of invented rows that shows the search rules.
const fixture = [
  { code: '1001', title: '가나 기사', page: 70, examples: ['다라', '마바 기사', '공통명'], summary: '가나를 점검' },
  { code: '1002', title: '사아(자차) 원', page: 71, examples: ['공통명', '카타'], summary: '사아를 돌봄' },
  { code: '2001', title: '파하', page: 80, examples: ['다라기사'], summary: '파하를 옮김' },
  { code: '2002', title: '거너', page: 81, examples: ['파하이'], summary: '기둥을 세움' },
];

test('the word index drops terms two rows share', () => {
  const s = occupationSearch(fixture);
  assert.deepEqual(s.terms[1], ['사아자차원', '공통명', '카타']);
  assert.equal(s.wordIndex.get('공통명'), null);
  assert.equal(s.wordIndex.get('카타'), fixture[1]);
  assert.deepEqual(s.namedOccupations('공통명은 무슨 일'), []);
});

test('namedOccupations', () => {
  const s = occupationSearch(fixture);
  const names = (text) => s.namedOccupations(text).map((h) => [h.row.code, h.word, h.start, h.end]);
  const cases = [
    ['사아(자차) 원은 뭐 해요', [['1002', '사아자차원', 0, 5]]],
    ['카타랑 거너 차이', [['1002', '카타', 0, 2], ['2002', '거너', 3, 5]]],
    ['다라기사 업무', [['2001', '다라기사', 0, 4]]],
    // the longer name wins at the same place; the overlapping shorter one is skipped
    ['파하이는 뭐', [['2002', '파하이', 0, 3]]],
    // at most two are returned, and one row is named once
    ['카타와 거너와 파하는 차이', [['1002', '카타', 0, 2], ['2002', '거너', 3, 5]]],
    ['카타와 사아 자차원은 거너는', [['1002', '카타', 0, 2], ['2002', '거너', 9, 11]]],
    // what follows must be a question tail
    ['카타 사아자차원 거너 파하 비교', [['2001', '파하', 9, 11]]],
    // a name inside another word is not a question about it
    ['카타르 여행', []],
    ['', []],
  ];
  for (const [text, expected] of cases) assert.deepEqual(names(text), expected, text);
});

test('occupationPlan', () => {
  const s = occupationSearch(fixture);
  const one = occupationPlan('인사 ', s.namedOccupations('가나 기사는 무슨 일'));
  assert.deepEqual(one.text.split('\n\n'), [
    '인사',
    '가나 기사는 가나를 점검하는 일입니다.',
    `공식 분류에서 같은 항목으로 찾을 수 있는 직업명에는 ‘다라’, ‘마바 기사’ 등이 있어요. ${occupationParagraphs.alsoSearch}`,
    occupationParagraphs.application,
  ]);
  assert.equal(one.mode, 'jobs');
  assert.deepEqual(one.hits, []);
  assert.deepEqual(one.sources, ['keco']);
  assert.deepEqual(one.occupations, ['1001']);

  const example = occupationPlan('인사', s.namedOccupations('마바기사가 하는 일'));
  assert.deepEqual(example.text.split('\n\n').slice(1, 3), [
    '마바 기사는 한국고용직업분류에서 ‘가나 기사’에 속해요. 이 분류에서 하는 대표적인 일은 가나를 점검하는 거예요.',
    `공식 분류에서 같은 항목으로 찾을 수 있는 직업명에는 ‘다라’, ‘공통명’ 등이 있어요. ${occupationParagraphs.alsoSearch}`,
  ]);
  // a row whose only name is its title gets no list of other names
  assert.deepEqual(occupationPlan('인사', s.namedOccupations('파하는')).text.split('\n\n').slice(1),
    ['파하는 파하를 옮기는 일입니다.', `공식 분류에서 같은 항목으로 찾을 수 있는 직업명에는 ‘다라기사’ 등이 있어요. ${occupationParagraphs.alsoSearch}`, occupationParagraphs.application]);
  assert.deepEqual(occupationPlan('인사', s.namedOccupations('거너는')).text.split('\n\n').slice(1),
    ['거너는 기둥을 세우는 일입니다.', `공식 분류에서 같은 항목으로 찾을 수 있는 직업명에는 ‘파하이’ 등이 있어요. ${occupationParagraphs.alsoSearch}`, occupationParagraphs.application]);

  const pair = s.namedOccupations('카타랑 파하 차이');
  const compared = occupationPlan('인사', pair, true);
  assert.deepEqual(compared.text.split('\n\n'), [
    '인사',
    '카타는 한국고용직업분류에서 ‘사아(자차) 원’에 속해요. 이 분류에서 하는 대표적인 일은 사아를 돌보는 거예요.',
    '파하는 파하를 옮기는 일입니다.',
    occupationParagraphs.comparison,
  ]);
  assert.deepEqual(compared.occupations, ['1002', '2001']);
  assert.deepEqual(occupationPlan('인사', pair).occupations, ['1002']);
});

test('workSentence', () => {
  const cases = [
    ['조례나 예산안을 심의하고 행정을 점검', '조례나 예산안을 심의하고 행정을 점검하는 일입니다.'],
    ['어르신을 돌봄', '어르신을 돌보는 일입니다.'],
    ['기둥을 세움', '기둥을 세우는 일입니다.'],
    ['짐을 옮김', '짐을 옮기는 일입니다.'],
  ];
  for (const [summary, expected] of cases) assert.equal(workSentence(summary), expected);
});

test('directorySearch', () => {
  const s = occupationSearch(fixture);
  const codes = (query, limit) => s.directorySearch(query, limit).map((r) => r.code);
  const cases = [
    ['', 40, ['1001', '1002', '2001', '2002']],
    ['', 2, ['1001', '1002']],
    ['10', 40, ['1001', '1002']],
    ['200', 40, ['2001', '2002']],
    ['다라', 40, ['1001', '2001']],
    ['사아 (자차)', 40, ['1002']],
    ['없는말', 40, []],
  ];
  for (const [query, limit, expected] of cases) assert.deepEqual(codes(query, limit), expected, query);
});

test('the shipped index answers a question about 의회 의원', () => {
  const row = occupationIndex.find((r) => r.code === '0111');
  assert.equal(row.title, '의회 의원');
  const hits = namedOccupations('의회 의원은 무슨 일을 하나요');
  assert.equal(hits.length, 1);
  assert.equal(hits[0].row, row);
  const plan = occupationPlan('안녕하세요', hits);
  assert.deepEqual(plan.text.split('\n\n'), [
    '안녕하세요',
    '의회 의원은 조례나 예산안을 심의하고 행정을 점검하는 일입니다.',
    occupationParagraphs.application,
  ]);
  assert.deepEqual(plan.occupations, ['0111']);
  assert.equal(occupationLink(row), `${handbookAddress}#page=68`);
  assert.equal(occupationLink({ ...row, page: null }), handbookAddress);
});

test('the shipped index covers the classification', () => {
  assert.equal(occupationIndex.length, 495);
  assert.equal(occupationIndex[0].code, '0111');
  assert.equal(occupationIndex[occupationIndex.length - 1].code, '9053');
  assert.deepEqual(directorySearch('').map((r) => r.code), occupationIndex.slice(0, 40).map((r) => r.code));
  assert.equal(directorySearch('', 496).length, 495);
  assert.deepEqual(directorySearch('011').map((r) => r.code), ['0111', '0112', '0113']);
  // digits find codes by prefix and titles that contain them
  assert.deepEqual(directorySearch('2').map((r) => r.code).slice(0, 3), ['2111', '2112', '2121']);
  assert.deepEqual(directorySearch('이차전지').map((r) => r.code), ['8352']);
  assert.deepEqual(directorySearch('패턴사').map((r) => r.code), ['8621']);
});

test('occupations named in real questions', () => {
  const cases = [
    ['변호사랑 변리사 차이가 뭐예요', [['2212', '변호사'], ['2214', '변리사']]],
    ['법무사 및 집행관이 하는 일', [['2213', '법무사및집행관']]],
    ['한약사는 무슨 일을 하나요', [['3032', '한약사']]],
    ['웹 개발자 되려면', [['1333', '웹개발자']]],
    ['제약사에 취업하고 싶어요', []],
    ['세무사, 관세사, 회계사는 뭐가 달라요', [['0231', '회계사']]],
  ];
  for (const [text, expected] of cases) {
    assert.deepEqual(namedOccupations(text).map((h) => [h.row.code, h.word]), expected, text);
  }
});

test('index rows are in code order with well-formed columns', () => {
  let last = '';
  for (const row of occupationIndex) {
    assert.match(row.code, /^\d{4}$/);
    assert.ok(row.code > last, row.code);
    last = row.code;
    assert.ok(row.page === null || (row.page >= 68 && row.page <= 596), row.code);
    assert.ok(row.examples.length <= 48, row.code);
    assert.ok(!/하다$|\.$/.test(row.summary), row.code);
  }
  assert.equal(foldOccupationText('Ａ·B ㆍc(d)'), 'abcd');
});
