// The pure pieces of the publish and profile controls.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { feedbackLine, regreet } from '../../web/answer-controls.js';

test('a saved greeting replaces the old one only at the start of a draft', () => {
  const cases = [
    ['옛 인사\n\n본문', '옛 인사', '새 인사', '새 인사\n\n본문'],
    ['옛 인사\n본문', '옛 인사', '새 인사', null],
    ['본문 옛 인사\n\n끝', '옛 인사', '새 인사', null],
    ['옛 인사\n\n', '옛 인사', '새 인사', '새 인사\n\n'],
    ['아무 말\n\n본문', '', '새 인사', null],
  ];
  for (const [text, before, after, want] of cases) assert.equal(regreet(text, before, after), want, text);
});

test('the feedback line names the brand, account and question', () => {
  assert.equal(feedbackLine('루미온', 'dogwriter', '산책 질문', '네이버 답변 등록 완료 · 목록에서 숨겼어요.'),
    '루미온 · dogwriter · 산책 질문 — 네이버 답변 등록 완료 · 목록에서 숨겼어요.');
});
