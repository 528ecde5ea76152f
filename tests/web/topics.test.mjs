// The dog topic catalogue and search planning: what the list page sends to
// the search endpoint for a choice of tiles and typed words.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { dogTopics, plan, recentWindowMs, sourceLink } from '../../web/topics.js';
import { dogQueries } from '../../web/dog-search.js';

const allDog = ['cloth', 'health', 'behavior', 'shop'];
const queries = (jobs) => jobs.map((job) => job.query);
const compact = (jobs) => jobs.map((job) => `${job.query} [${job.groups.join(',')}]`);

test('the dog tiles, in tile order, with their seed counts', () => {
  assert.deepEqual(
    dogTopics.map((t) => [t.key, t.label, t.anchor, t.seeds.length]),
    [
      ['cloth', '옷 · 패션', '옷', 14],
      ['health', '질병 · 건강', '건강', 23],
      ['behavior', '행동 · 습관', '행동', 27],
      ['shop', '애견샵 · 매장', '애견샵', 14],
    ],
  );
});

test('nothing typed, every dog topic: 78 jobs, the first batch covers all topics and both shop misspellings', () => {
  const jobs = plan(allDog, '');
  assert.equal(jobs.length, 78);
  assert.deepEqual(compact(jobs.slice(0, 6)), [
    '강아지 옷 [cloth]',
    '반려견 건강 [health]',
    '애견 행동 [behavior]',
    '애견샵 [shop]',
    '애견샾 [shop]',
    '펫샵 [shop]',
  ]);
  // after the first batch the seeds are taken in turn across the topics
  assert.deepEqual(queries(jobs.slice(6, 10)), ['강아지옷 이쁜가요', '강아지 질병', '강아지 행동', '반려견 겨울옷']);
  assert.ok(jobs.every((job) => job.page === 1 && job.groups.length === 1));
  assert.equal(new Set(queries(jobs)).size, 78, 'no query is planned twice');
});

test('nothing typed, shop not selected: 64 jobs, simply the seeds in turn', () => {
  const jobs = plan(['cloth', 'health', 'behavior'], '');
  assert.equal(jobs.length, 64);
  assert.deepEqual(queries(jobs.slice(0, 7)), [
    '강아지 옷', '반려견 건강', '애견 행동',
    '강아지옷 이쁜가요', '강아지 질병', '강아지 행동',
    '반려견 겨울옷',
  ]);
  // the longest list (behaviour, 27 seeds) runs on alone at the end
  assert.deepEqual(queries(jobs.slice(-2)), ['반려견 행동', '애견 훈련']);
});

test('nothing typed: selection order does not matter, the tile order does', () => {
  assert.deepEqual(queries(plan(['shop', 'cloth'], '').slice(0, 6)), [
    '강아지 옷', '애견샵', '애견샾', '펫샵', '강아지옷 이쁜가요', '반려견 겨울옷',
  ]);
});

test('nothing selected plans nothing', () => {
  assert.deepEqual(plan([], ''), []);
  assert.deepEqual(plan([], '겨울 패딩'), []);
});

test('typed phrases in the dog field', () => {
  const cases = [
    // [selected, typed, expected jobs]
    [allDog, '겨울 패딩', ['강아지 겨울 패딩 [cloth]', '반려견 겨울 패딩 [cloth]', '애견 겨울 패딩 [cloth]']],
    [allDog, '  겨울   패딩 ', ['강아지 겨울 패딩 [cloth]', '반려견 겨울 패딩 [cloth]', '애견 겨울 패딩 [cloth]']],
    // clothing matched without a garment word: "옷" is added
    [allDog, '사이즈', ['강아지 사이즈 옷 [cloth]', '반려견 사이즈 옷 [cloth]', '애견 사이즈 옷 [cloth]']],
    // a dog word already present keeps the phrase as typed
    [allDog, '강아지옷 이쁜가요', ['강아지옷 이쁜가요 [cloth]', '반려견옷 이쁜가요 [cloth]', '애견옷 이쁜가요 [cloth]']],
    [allDog, '강아지를 산책', ['강아지를 산책 [behavior]', '반려견을 산책 [behavior]', '애견을 산책 [behavior]']],
    // one phrase for two topics is one job with both groups
    [allDog, '산책할 때 입는 옷', [
      '강아지 산책할 때 입는 옷 [cloth,behavior]',
      '반려견 산책할 때 입는 옷 [cloth,behavior]',
      '애견 산책할 때 입는 옷 [cloth,behavior]',
    ]],
    // shop spellings: the typed one first, then the other five
    [allDog, '펫샵 강남', [
      '펫샵 강남 [shop]', '애견샵 강남 [shop]', '애견샾 강남 [shop]',
      '애견숍 강남 [shop]', '펫숍 강남 [shop]', '펫샾 강남 [shop]',
    ]],
    [allDog, '애견 샵 위치', [
      '애견 샵 위치 [shop]', '애견샵 위치 [shop]', '애견샾 위치 [shop]',
      '애견숍 위치 [shop]', '펫샵 위치 [shop]', '펫숍 위치 [shop]', '펫샾 위치 [shop]',
    ]],
    // "반려동물" counts as a dog word for the base phrase; no dog noun to vary
    [allDog, '반려동물 피부', ['반려동물 피부 [health]']],
    // no topic matches, every topic selected: a direct search
    [allDog, '말티즈 이름', ['말티즈 이름 [custom]']],
    [allDog, '이름 짓기', ['강아지 이름 짓기 [custom]', '반려견 이름 짓기 [custom]', '애견 이름 짓기 [custom]']],
    // no topic matches, some selected: the phrase with each selected topic's anchor
    [['cloth', 'health'], '미니', [
      '강아지 미니 옷 [cloth]', '강아지 미니 건강 [health]',
      '반려견 미니 옷 [cloth]', '애견 미니 옷 [cloth]',
      '반려견 미니 건강 [health]', '애견 미니 건강 [health]',
    ]],
    [['shop'], '강남', [
      '강아지 강남 애견샵 [shop]', '강아지 강남 애견샾 [shop]', '강아지 강남 애견숍 [shop]',
      '강아지 강남 펫샵 [shop]', '강아지 강남 펫숍 [shop]', '강아지 강남 펫샾 [shop]',
    ]],
    // a topic that matches but is not selected is ignored
    [['health'], '겨울 패딩', ['강아지 겨울 패딩 건강 [health]', '반려견 겨울 패딩 건강 [health]', '애견 겨울 패딩 건강 [health]']],
  ];
  for (const [selected, typed, expected] of cases) {
    assert.deepEqual(compact(plan(selected, typed)), expected, `typed ${JSON.stringify(typed)}`);
  }
});

test('dog query variants keep the particle right for each noun', () => {
  const cases = [
    ['강아지를 산책', ['강아지를 산책', '반려견을 산책', '애견을 산책']],
    ['반려견이 짖어요', ['반려견이 짖어요', '강아지가 짖어요', '애견이 짖어요']],
    ['애견과 산책', ['애견과 산책', '강아지와 산책', '반려견과 산책']],
    ['강아지는 왜', ['강아지는 왜', '반려견은 왜', '애견은 왜']],
    ['반려견을 키워요', ['반려견을 키워요', '강아지를 키워요', '애견을 키워요']],
    ['강아지가?', ['강아지가?', '반려견이?', '애견이?']],
    // a compound part after the noun
    ['애견미용 가격', ['애견미용 가격', '강아지미용 가격', '반려견미용 가격']],
    // only the first dog noun is replaced
    ['강아지 옷 강아지', ['강아지 옷 강아지', '반려견 옷 강아지', '애견 옷 강아지']],
    // "이" counts as a particle only before a space or the end
    ['강아지이름', ['강아지이름']],
    // not a dog noun followed by a boundary
    ['강아지풀', ['강아지풀']],
    ['고양이 사료', ['고양이 사료']],
    // a shop word wins over a dog noun
    ['애견샵 강아지', ['애견샵 강아지', '애견샾 강아지', '애견숍 강아지', '펫샵 강아지', '펫숍 강아지', '펫샾 강아지']],
    // a replacement text is not read as a pattern
    ['강아지 $1 옷', ['강아지 $1 옷', '반려견 $1 옷', '애견 $1 옷']],
  ];
  for (const [phrase, expected] of cases) {
    assert.deepEqual(dogQueries(phrase), expected, phrase);
  }
});

test('recentWindowMs is 48 hours', () => {
  assert.equal(recentWindowMs, 172800000);
});

test('sourceLink opens the same search on the site, period in Korean dates', () => {
  const at = (iso) => Date.parse(iso);
  const cases = [
    // [query, sort, page, now, expected]
    ['강아지 옷', 'date', undefined, at('2025-03-10T00:00:00Z'),
      'https://kin.naver.com/search/list.naver?query=%EA%B0%95%EC%95%84%EC%A7%80+%EC%98%B7&section=qna&sort=date&page=1&period=2025.03.08.2025.03.10.'],
    // 00:30 in Korea is still the previous day in UTC
    ['펫샵', 'none', 3, at('2025-03-09T15:30:00Z'),
      'https://kin.naver.com/search/list.naver?query=%ED%8E%AB%EC%83%B5&section=qna&sort=none&page=3&period=2025.03.08.2025.03.10.'],
    // year boundary and reserved characters in the query
    ['a&b=c?', 'date', 2, at('2025-01-01T03:00:00Z'),
      'https://kin.naver.com/search/list.naver?query=a%26b%3Dc%3F&section=qna&sort=date&page=2&period=2024.12.30.2025.01.01.'],
  ];
  for (const [query, sort, page, now, expected] of cases) {
    assert.equal(sourceLink(query, sort, page, now), expected, query);
  }
});

test('sourceLink without a time uses the current time', () => {
  const url = new URL(sourceLink('강아지', 'date'));
  assert.deepEqual([...url.searchParams.keys()], ['query', 'section', 'sort', 'page', 'period']);
  assert.match(url.searchParams.get('period'), /^\d{4}\.\d{2}\.\d{2}\.\d{4}\.\d{2}\.\d{2}\.$/);
  assert.equal(url.searchParams.get('page'), '1');
});
