// The work-and-jobs field: its vocabulary, its search topics and the test
// that tells which topics a returned question belongs to.
// Pure module: every table below is built once and only read.

import { storeIntent } from './dog-search.js';
import { workGuide } from './work-practice.js';
import { lookupRoles, roleQuestion } from './occupations.js';
import { namedOccupations } from './career-index.js';

// ---------------------------------------------------------------------------
// Vocabulary shared by the search topics and the answer composer.

export const lodging = /숙식|숙소|기숙사|숙박\s*제공|식사\s*제공|식비\s*지원|숙노/;

export const wages = /일당|일급|일대|인건비|급여|임금|노임|단가|공수|얼마\s*(?:받|벌)|당일\s*지급|주급|시급|월급/;

// The question asks what a word means.
export const termQuestion = /뜻|무슨\s*말|뭐(?:예|에|죠|야|임)|먼가|뭔가|뭔지|무엇|용어|뭔\s*말|무슨\s*일/;

export const work =
  /퇴직금|급여\s*명세서|임금\s*체불|주휴\s*수당|일자리|일\s*자리|구직|구인|인력\s*(?:사무소|소|업체)|직업\s*소개소|일용직|일용근로|노가다|막노동|건설\s*(?:현장|일|근로|직|업)|현장\s*(?:일|인력|잡부|직)|현장직|공사\s*현장|아르바이트|알바|채용|취업|생산직|일할\s*곳|일\s*(?:을\s*)?구하|일\s*구해|직장\s*구|일할\s*사람|숙노/;

// Construction and day-labour sites.
export const site = /노가다|건설|현장|막노동|공사장|인력사무소|일용직|기능공|조공|팀장|기공|일당|숙노/;

// Looking for work, or starting out.
export const searchWork =
  /일자리|일\s*자리|구[인직]|채용|직업\s*소개소|인력\s*(?:사무소|소)|일\s*(?:을\s*)?구|어디.{0,8}(?:찾|보|구)|취업|일할\s*곳|알바|아르바이트|처음|초보/;

// Games, insurance, fortune telling and fan culture borrow the same words.
export const ambiguous =
  /게임\s*노가다|게임\s*공략|메이플|로스트아크|마인크래프트|던전|몬스터|로블록스|아이템|레벨업|경험치|해적단|입원\s*일당|보험금|입원비|공수부대|사주풀이|사주팔자|취업운|타로|아이돌\s*조공|일당백/;

export const school = /대학교|대학\s*기숙사|고등학교|신입생|학생\s*기숙사/;

// Site jargon as a search topic.
export const termsTopic =
  /야리\s*[끼키기]리|곰방|데모도|[대데]마[찌치]|조공|기공|공수|함바|시마이|현장\s*용어|건설\s*용어|노가다\s*용어/;

// Jargon that is never an ordinary word.
export const distinctive = /야리\s*[끼키기]리|[대데]마[찌치]|데모도|함바|숙노/;

// Site trade terms, each with its own pattern, in table order.
export const termPatterns = Object.freeze([
  { name: '야리끼리', pattern: /야리\s*[끼키기]리|야리\s*끽기리/ },
  { name: '곰방', pattern: /곰방/ },
  { name: '데마찌', pattern: /[대데]마[찌치]/ },
  { name: '조공', pattern: /조공|데모도/ },
  { name: '기공', pattern: /기공(?!식|사|학)/ },
  { name: '공수', pattern: /공수(?!부대|처)/ },
  { name: '함바', pattern: /함바/ },
  { name: '시마이', pattern: /시마이/ },
]);

// ---------------------------------------------------------------------------
// Search topics of the field, in tile order.

export const jobTopics = Object.freeze([
  Object.freeze({
    key: 'finding',
    label: '일자리 · 직무',
    anchor: '일자리',
    match: searchWork,
    seeds: Object.freeze([
      '일자리 어디서', '일자리 구하는 곳', '노가다 처음', '일용직 일자리', '인력사무소 처음', '초보 건설 현장',
      '구직 사이트', '일자리 구해요', '직무 하는 일', '형틀목수 하는 일', '물류 피킹', '건설 현장 보조 업무',
      '생산직 하는 일', '사무보조 하는 일', '애견샵 알바', '애견미용사 채용', '직원 구인공고 작성',
      '이력서 경력기술서', '취업 면접 준비', '교대 인수인계', '직장 업무 우선순위', '신입 채용 면접 질문',
      '직업훈련 과정 선택', '알바 채용 보증금',
    ]),
  }),
  Object.freeze({
    key: 'lodging',
    label: '숙식 · 기숙사',
    anchor: '숙식 제공 일자리',
    match: lodging,
    seeds: Object.freeze(['숙식 제공 일자리', '숙식 노가다', '기숙사 제공 일자리', '숙식제공 구인', '숙소 제공 현장', '숙식 일용직']),
  }),
  Object.freeze({
    key: 'wages',
    label: '일당 · 급여',
    anchor: '노가다 일당',
    match: wages,
    seeds: Object.freeze(['노가다 일당', '건설 일용직 일당', '조공 일당', '노가다 공수', '현장 일급', '노가다 당일 지급']),
  }),
  Object.freeze({
    key: 'terms',
    label: '현장 용어',
    anchor: '건설 현장 용어',
    match: termsTopic,
    seeds: Object.freeze(['야리끼리', '건설 현장 용어', '야리키리', '노가다 용어', '곰방 뜻', '조공 뜻', '공수 뜻', '데마찌 뜻', '기공 뜻', '함바 뜻']),
  }),
]);

// ---------------------------------------------------------------------------
// Which jobs topics a returned question belongs to.

const workDirectory = /취업|구인|구직|노동|근로|아르바이트|건설근로/;
const hiringTitle = /채용|구인|일할\s*곳|구직/;
const troubleTitle = /개인회생|개인파산|손해배상|보험금|교통사고|전기자전거\s*사고/;
const asksForWork = /자리.{0,10}(구하|찾)|취업.{0,5}(가능|되)/;
const lodgingOffer = /(?:숙식|기숙사|숙소)\s*(?:제공|지원)|숙식\s*가능/;
const namesTradeVocabulary = /(?:현장|건설|노가다)\s*용어/;

function mentionsOccupation(text) {
  if (lookupRoles(text).length > 0) return true;
  return roleQuestion.test(text) && namedOccupations(text).length > 0;
}

/** The jobs topic keys a question belongs to; an empty list when it is not a jobs question. */
export function jobGroups(question) {
  const title = String(question?.title ?? '');
  const text = title + ' ' + String(question?.authorText ?? '');
  const directory = String(question?.directory ?? '');

  const shop = storeIntent(question);
  if (shop === 'customer' || shop === 'otherPet') return [];

  const inWorkDirectory = workDirectory.test(directory);
  if ((ambiguous.test(title) || ambiguous.test(directory)) && !hiringTitle.test(title)) return [];
  if (troubleTitle.test(title) && !asksForWork.test(title)) return [];
  if (school.test(title) && !work.test(text)) return [];

  const tradeTerm = termPatterns.some(({ pattern }) => pattern.test(text));
  const clearTerm = distinctive.test(text) || (/곰방/.test(title) && termQuestion.test(title));
  const tradeContext = site.test(text) || inWorkDirectory;

  const aboutWork =
    shop === 'work' ||
    work.test(text) ||
    inWorkDirectory ||
    Boolean(workGuide(text, title)) ||
    mentionsOccupation(text) ||
    clearTerm ||
    (tradeContext && (wages.test(text) || lodging.test(text) || tradeTerm)) ||
    lodgingOffer.test(title);
  if (!aboutWork) return [];

  const groups = [];
  if (lodging.test(text)) groups.push('lodging');
  if (wages.test(text)) groups.push('wages');
  if (((clearTerm || (tradeTerm && tradeContext)) && (termQuestion.test(text) || distinctive.test(title))) ||
      namesTradeVocabulary.test(text)) {
    groups.push('terms');
  }
  if (searchWork.test(text) || groups.length === 0) groups.push('finding');
  return groups;
}
