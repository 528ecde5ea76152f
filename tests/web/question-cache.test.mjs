// The question cache (10 minutes fresh, at most 300 questions) and the
// placement of the summary tooltip.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { questionStore, cacheLimit, freshMs } from '../../web/question-data.js';
import { placeTip, questionGist } from '../../web/summary.js';

const link = (n) => `https://kin.naver.com/qna/detail.naver?dirId=1&docId=${n}`;
const data = (n) => ({ text: `요약 ${n}`, body: `본문 ${n}`, videos: [] });

test('the 301st distinct question pushes out the one stored first', () => {
  assert.equal(cacheLimit, 300);
  const cache = questionStore();
  for (let n = 1; n <= 300; n++) cache.store(link(n), data(n), 1000 + n);
  assert.equal(cache.size, 300);
  assert.deepEqual(cache.fresh(link(1), 2000), data(1));
  cache.store(link(301), data(301), 2000);
  assert.equal(cache.size, 300);
  assert.equal(cache.fresh(link(1), 2000), undefined);
  assert.deepEqual(cache.fresh(link(2), 2000), data(2));
  assert.deepEqual(cache.fresh(link(301), 2000), data(301));
});

test('storing a question again renews it instead of pushing out another', () => {
  const cache = questionStore(3);
  cache.store(link(1), data(1), 0);
  cache.store(link(2), data(2), 1);
  cache.store(link(3), data(3), 2);
  cache.store(link(1), data(1), 3);
  assert.equal(cache.size, 3);
  cache.store(link(4), data(4), 4);
  assert.deepEqual(['1', '2', '3', '4'].map((n) => Boolean(cache.fresh(link(n), 5))), [true, false, true, true]);
});

test('an entry is fresh for ten minutes; forgetting drops it', () => {
  assert.equal(freshMs, 600000);
  const cache = questionStore();
  cache.store(link(1), data(1), 0);
  const cases = [
    [0, true],
    [freshMs - 1, true],
    [freshMs, false],
  ];
  for (const [at, fresh] of cases) assert.equal(Boolean(cache.fresh(link(1), at)), fresh, String(at));
  cache.forget(link(1));
  assert.equal(cache.fresh(link(1), 0), undefined);
});

test('the tooltip is placed beside the pointer under the title, and kept inside the window', () => {
  const title = { left: 100, top: 200, bottom: 220 };
  const view = { width: 300, height: 120, viewWidth: 1000, viewHeight: 800 };
  const cases = [
    ['right of the pointer, under the title', { pointerX: 400 }, { left: 414, top: 226 }],
    ['keyboard: from the title\'s left edge', { pointerX: null }, { left: 114, top: 226 }],
    ['crossing the right edge: back to the title', { pointerX: 800 }, { left: 100, top: 226 }],
    ['a title near the right edge: kept within the margin', { pointerX: 900, title: { left: 850, top: 200, bottom: 220 } }, { left: 692, top: 226 }],
    ['crossing the bottom: above the title', { pointerX: 400, title: { left: 100, top: 700, bottom: 720 } }, { left: 414, top: 574 }],
    ['wider than the window: 8 px from the left', { pointerX: 10, width: 2000 }, { left: 8, top: 226 }],
    ['fractions are rounded', { pointerX: 400.6, title: { left: 100, top: 200.2, bottom: 220.3 } }, { left: 415, top: 226 }],
  ];
  for (const [name, change, expected] of cases) {
    assert.deepEqual(placeTip({ title, ...view, ...change }), expected, name);
  }
});

test('the tooltip shows the asked part of a focused question, else the summary', () => {
  const focused = questionGist('dog', '강아지 옷 사이즈',
    { text: '요약문', body: '우리 강아지는 말티즈예요.\n어제 병원에 다녀왔어요.\n옷 사이즈는 S와 M 중 뭐가 맞을까요?' });
  assert.equal(focused, '옷 사이즈는 S와 M 중 뭐가 맞을까요?');
  assert.equal(questionGist('dog', '제목', { text: '요약문', body: '' }), '요약문');
});
