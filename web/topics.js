// The topic catalogue of the dog field and the planning of search jobs:
// from the selected tiles and the typed words to the ordered list of
// {query, groups, page} that the search view sends, one by one, to "search".
// Pure module: the tables are built once and only read.

import { dogWord, dogQueries, storeTopic } from './dog-search.js';
import { jobTopics } from './jobs.js';
import { lookupRoles } from './occupations.js';
import { namedOccupations } from './career-index.js';

// The catalogue is read through this module by the list page.
export { dogWord, storeIntent } from './dog-search.js';
export { jobTopics, jobGroups } from './jobs.js';

/** The age limit of every question shown: 48 hours. */
export const recentWindowMs = 48 * 60 * 60 * 1000;

// The question site's desktop search list.
const siteSearchList = 'https://kin.naver.com/search/list.naver';

export const dogTopics = Object.freeze([
  Object.freeze({
    key: 'cloth',
    label: '옷 · 패션',
    anchor: '옷',
    match: /옷|의류|패딩|사이즈|우비|하네스|조끼|내복|니트|원피스|티셔츠|예쁜가요|이쁜가요|어울리/,
    seeds: Object.freeze([
      '강아지 옷', '강아지옷 이쁜가요', '반려견 겨울옷', '강아지 옷 사이즈', '강아지옷 예쁜가요', '강아지 패딩',
      '강아지 옷 어울리나요', '강아지 우비', '반려견 여름옷', '강아지 내복', '애견 의류', '강아지 옷 입히기',
      '반려견 옷', '애견옷',
    ]),
  }),
  Object.freeze({
    key: 'health',
    label: '질병 · 건강',
    anchor: '건강',
    match: /질병|병원|아파|아픈|증상|진료|치료|건강|피부|구토|토해|토했|설사|혈변|기침|절뚝|경련|슬개골|예방접종|중성화|식욕|외이염|눈물|발작|심장|폐렴|알레르기|감염|아토피|탈구|상처|혹이|피가/,
    seeds: Object.freeze([
      '반려견 건강', '강아지 질병', '강아지 구토', '강아지 피부병', '강아지 설사', '반려견 기침', '강아지 슬개골',
      '강아지 귀 염증', '강아지 눈 충혈', '강아지 식욕 부진', '강아지 경련', '강아지 절뚝거림', '반려견 심장병',
      '강아지 알레르기', '강아지 혈변', '강아지 동물병원', '강아지 물린 상처', '강아지 열사병', '강아지 교통사고',
      '강아지 다리 마비', '강아지 물을 많이 마셔요', '애견 건강', '반려견 질병',
    ]),
  }),
  Object.freeze({
    key: 'behavior',
    label: '행동 · 습관',
    anchor: '행동',
    match: /행동|습관|짖|짖음|짖어|분리불안|배변|입질|물어|무는|훈련|훈육|산책|사회화|마킹|하울링|꼬리|핥|낑낑|으르렁|쫓아|따라다|냄새|킁킁|노즈워크|겁이|무서워/,
    seeds: Object.freeze([
      '애견 행동', '강아지 행동', '강아지 짖음', '강아지 분리불안', '강아지 배변 실수', '강아지 입질',
      '반려견 산책 거부', '강아지 발 핥기', '강아지 하울링', '반려견 사회화', '강아지 마킹', '강아지 꼬리 쫓기',
      '강아지 낑낑', '강아지 으르렁', '강아지 물건 물어뜯기', '강아지 냄새 맡는 이유', '반려견 꼬리 신호',
      '강아지 노즈워크', '강아지 밥그릇 으르렁', '강아지 산책줄 당김', '강아지 천둥 무서워',
      '강아지 만지면 피하는 이유', '강아지 혼날 때 표정', '강아지 손님 짖음', '강아지 불러도 안 와요',
      '반려견 행동', '애견 훈련',
    ]),
  }),
  Object.freeze({
    key: 'shop',
    label: '애견샵 · 매장',
    anchor: '애견샵',
    match: storeTopic,
    seeds: Object.freeze([
      '애견샵', '애견샾', '펫샵', '애견숍', '펫숍', '펫샾', '애견미용실', '반려견 미용실', '강아지 용품점',
      '반려동물 용품점', '반려견 위생미용', '애견 곰돌이컷', '강아지 털 엉킴', '강아지 첫 미용',
    ]),
  }),
]);

// A typed clothing phrase already names the garment; other phrases that the
// clothing topic matches (사이즈, 어울리…) get "옷" added so the site finds clothes.
const clothingWord = /옷|의류|패딩|우비|하네스|조끼|내복|니트|원피스|티셔츠/;

// The two misspellings of the shop word that people type as often as the right one.
const shopMisspellings = Object.freeze(['애견샾', '펫샵']);

// The jobs being planned: a query planned again only gains the group.
function jobList() {
  const jobs = [];
  const add = (query, group) => {
    const job = jobs.find((existing) => existing.query === query);
    if (!job) jobs.push({ query, groups: [group], page: 1 });
    else if (!job.groups.includes(group)) job.groups.push(group);
  };
  return { jobs, add };
}

function typedPlan({ jobs, add }, phrase, topics, chosen, mode) {
  const base = mode === 'jobs' || dogWord.test(phrase) || storeTopic.test(phrase) || phrase.includes('반려동물')
    ? phrase
    : '강아지 ' + phrase;

  if (mode === 'jobs' && (lookupRoles(phrase).length > 0 || namedOccupations(phrase).length > 0)) {
    add(phrase, 'custom');
    return;
  }

  const matched = chosen.filter((topic) => topic.match.test(phrase));
  for (const topic of matched) {
    if (topic.key === 'cloth' && !clothingWord.test(phrase)) add(base + ' 옷', 'cloth');
    else add(base, topic.key);
  }
  if (matched.length === 0) {
    if (chosen.length === topics.length) {
      // A typed jobs phrase that matches no topic is most often a place name.
      add(mode === 'jobs' ? base + ' 일자리' : base, 'custom');
    } else {
      for (const topic of chosen) add(base + ' ' + topic.anchor, topic.key);
    }
  }

  if (mode === 'dog') {
    for (const job of [...jobs]) {
      for (const variant of dogQueries(job.query).slice(1)) {
        for (const group of [...job.groups]) add(variant, group);
      }
    }
  }
}

function seedPlan({ add }, chosen, mode) {
  if (mode === 'dog' && chosen.some((topic) => topic.key === 'shop')) {
    // The first batch covers every topic and both common shop misspellings.
    for (const topic of chosen) add(topic.seeds[0], topic.key);
    for (const query of shopMisspellings) add(query, 'shop');
  }
  const longest = Math.max(0, ...chosen.map((topic) => topic.seeds.length));
  for (let i = 0; i < longest; i += 1) {
    for (const topic of chosen) {
      if (i < topic.seeds.length) add(topic.seeds[i], topic.key);
    }
  }
}

/**
 * The ordered search jobs {query, groups, page} for the selected topic keys,
 * the typed text and the field ("dog" or "jobs").
 */
export function plan(selected, typed, mode = 'dog') {
  const topics = mode === 'jobs' ? jobTopics : dogTopics;
  const keys = new Set(selected ?? []);
  const chosen = topics.filter((topic) => keys.has(topic.key));
  const phrase = String(typed ?? '').trim().replace(/\s+/g, ' ');
  const list = jobList();
  if (phrase) typedPlan(list, phrase, topics, chosen, mode);
  else seedPlan(list, chosen, mode);
  return list.jobs;
}

function koreanDate(ms) {
  const day = new Date(ms + 9 * 60 * 60 * 1000);
  const pad = (n) => String(n).padStart(2, '0');
  return `${day.getUTCFullYear()}.${pad(day.getUTCMonth() + 1)}.${pad(day.getUTCDate())}.`;
}

/** The site's search list address for a job: the same search the server makes, to open in a tab. */
export function sourceLink(query, sort, page = 1, now = Date.now()) {
  const params = new URLSearchParams();
  params.set('query', String(query ?? ''));
  params.set('section', 'qna');
  params.set('sort', String(sort ?? ''));
  params.set('page', String(page));
  params.set('period', koreanDate(now - recentWindowMs) + koreanDate(now));
  return `${siteSearchList}?${params}`;
}
