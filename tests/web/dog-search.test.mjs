// Pet-shop questions: visiting a shop, working in one, or a shop question
// about another animal; and the fixed paragraphs for shop visits.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { storeDraft, storeIntent } from '../../web/dog-search.js';

test('storeIntent tells customers, workers and other pets apart', () => {
  const cases = [
    // [question, expected]
    [{ title: '강아지 산책 시간' }, ''],
    [{ title: '애견 미용 후 긁어요' }, 'customer'],
    [{ title: '미용 후 긁어요', directory: '애견미용' }, 'customer'],
    [{ title: '애견샵 영업시간 궁금해요' }, 'customer'],
    [{ title: '펫샵 옷 교환 되나요', authorText: '알바가 추천해 준 옷인데 작아요' }, 'customer'],
    // an employment word in the title decides, even for a visit
    [{ title: '애견샵 알바 면접 후기' }, 'work'],
    [{ title: '애견샵 예약 알바', authorText: '' }, 'work'],
    // in the body it decides only when the title is not about a visit
    [{ title: '이 애견샵 어떤가요', authorText: '여기서 일하려고 면접 봤어요' }, 'work'],
    [{ title: '애견샵 예약 어떻게 하나요', authorText: '면접 끝나고 가려고요' }, 'customer'],
    [{ title: '강아지 미용실에서 일하려면' }, 'work'],
    // another pet, with the shop words taken out no dog is left
    [{ title: '애견샵에서 고양이 사료 추천' }, 'otherPet'],
    [{ title: '강아지 용품점에서 햄스터 간식' }, 'otherPet'],
    [{ title: '펫샵에서 햄스터 샀는데 강아지랑 같이 키워도 되나요' }, 'customer'],
    [{}, ''],
  ];
  for (const [question, expected] of cases) {
    assert.equal(storeIntent(question), expected, JSON.stringify(question));
  }
});

test('storeDraft gives two paragraphs for a shop visit, the first matching situation wins', () => {
  const cases = [
    // [text, a word the first paragraph carries, or null for no draft]
    ['애견샵에서 옷 시착 가능한가요', '샘플'],
    ['펫샵 옷 한 번 입혀 봐도 되나요', '샘플'],
    ['강아지 미용 처음 예약하려는데 준비물', '사진'],
    ['애견미용실 첫 미용 예약', '사진'],
    ['펫샵 영업시간 몇 시까지', '지점'],
    ['애견샵 오늘 여나요', '지점'],
    // fitting comes before opening hours
    ['애견샵 영업시간이랑 시착 되는지', '샘플'],
    // not a shop, a job question, or no visit situation
    ['강아지 옷 시착', null],
    ['애견샵 알바 영업시간', null],
    ['애견샵 가격 궁금', null],
    ['', null],
  ];
  for (const [text, word] of cases) {
    const draft = storeDraft(text);
    if (word === null) {
      assert.equal(draft, null, text);
    } else {
      assert.equal(draft.length, 2, text);
      assert.ok(draft.every((p) => p.length > 40), text);
      assert.ok(draft[0].includes(word), `${text}: ${draft[0]}`);
    }
  }
});

test('storeDraft hands out copies of its paragraphs', () => {
  const first = storeDraft('애견샵 시착');
  first.push('extra');
  assert.equal(storeDraft('애견샵 시착').length, 2);
});
