import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plainDraft } from '../../web/plain-language.js';
import { voiceBody, voicePlan, vagueProse } from '../../web/reply-voice.js';
import { checkedLength, lengthIssue, stems, overlap, blocks } from '../../web/checked-length.js';
import { readings, dogPacks } from '../../web/practical-reading.js';
import { reviewedDraft, fingerprint } from '../../web/reviewed.js';
import { manualDraft } from '../../web/draft-state.js';

const INTRO = '인사';

test('plain-language rewrite works after the greeting only', () => {
  const cases = [
    ['인사\n\n과흥분 상태에서는 잠시 쉬고 다시 시작하는 편이 좋습니다', '인사\n\n너무 흥분한 상태에서는 잠시 쉬고 다시 시작해 보세요'],
    ['과흥분 상태 인사\n\n보행 이상도 보여요', '과흥분 상태 인사\n\n걷는 모습의 변화도 보여요'],
    ['인사\n\n신축성 유무를 보세요', '인사\n\n늘어나는 정도 여부를 보세요'],
    ['인사\n\n해당 제품의 설명을 활용해 보세요', '인사\n\n그 제품 설명을 써 보세요'],
  ];
  for (const [text, expected] of cases) assert.equal(plainDraft({ text, mode: 'guide' }).text, expected, text);
});

test('plain-language rewrite leaves plans without text or blank line as they are', () => {
  for (const plan of [{ text: '', mode: 'manual' }, { text: '과흥분 상태', mode: 'guide' }, { mode: 'manual' }]) {
    assert.equal(plainDraft(plan), plan);
  }
});

test('voice rewrite', () => {
  const cases = [
    ['먼저 확인하는 것이 좋습니다', '먼저 확인해 보세요'],
    ['문의해 보세요', '물어보세요'],
    ['털 길이는 다를 수 있습니다. 충분합니다.', '털 길이는 다를 수 있어요. 충분해요.'],
    ['“좋습니다” 라고 하면 좋습니다', '“좋습니다” 라고 하면 좋아요'],
    ['‘필요합니다’와 「중요합니다」, "괜찮습니다"', '‘필요합니다’와 「중요합니다」, "괜찮습니다"'],
    ['https://example.org/좋습니다 에서 좋습니다', 'https://example.org/좋습니다 에서 좋아요'],
    ['http://a.kr/수있습니다\n필요합니다', 'http://a.kr/수있습니다\n필요해요'],
    ['“열린 따옴표만\n좋습니다', '“열린 따옴표만\n좋아요'],
  ];
  for (const [text, expected] of cases) assert.equal(voiceBody(text), expected, text);
});

test('voicePlan keeps the greeting and returns the same object when nothing changes', () => {
  const plan = { text: '인사합니다\n\n좋습니다', mode: 'guide' };
  assert.equal(voicePlan(plan, '인사합니다').text, '인사합니다\n\n좋아요');
  const quiet = { text: '좋습니다 인사\n\n괜찮아요', mode: 'guide' };
  assert.equal(voicePlan(quiet, '좋습니다 인사'), quiet);
  const elsewhere = { text: '다른 인사\n\n좋습니다', mode: 'guide' };
  assert.equal(voicePlan(elsewhere, '인사'), elsewhere);
  const empty = { text: '', mode: 'manual' };
  assert.equal(voicePlan(empty, '인사'), empty);
});

test('hollow phrases', () => {
  const cases = [
    ['질문자의 핵심 의도는 사이즈예요', true],
    ['자료를 챙겨 이동하세요', true],
    ['지체하지 마세요', true],
    ['제공된 정보를 종합하면', true],
    ['가슴둘레를 먼저 재 보세요', false],
  ];
  for (const [text, expected] of cases) assert.equal(vagueProse(text), expected, text);
});

test('stems drop one ending and one-character stems', () => {
  const cases = [
    ['산책으로 강아지가 집에서 좋아', ['산책', '강아지', '좋아']],
    ['에서 가 옷을 abc', ['abc']],
    ['병원부터 병원에게', ['병원']],
  ];
  for (const [text, expected] of cases) assert.deepEqual([...stems(text)], expected, text);
  assert.equal(overlap(new Set(['a', 'b']), new Set(['b', 'c', 'd'])), 0.5);
  assert.equal(overlap(new Set(), new Set(['a'])), 0);
});

function planWith(count, extra = {}) {
  const paragraphs = Array.from({ length: count - 1 }, (_, i) => `문단 번호 ${'가나다라마바사아자차'[i]}입니다`);
  return { text: [INTRO, ...paragraphs].join('\n\n'), mode: 'guide', hits: [], ...extra };
}

test('checkedLength adds at most two new practical paragraphs within seven blocks', () => {
  const question = ['강아지 옷 사이즈', '가슴둘레를 어떻게 재나요'];
  const cases = [
    [3, 2], [5, 2], [6, 1], [7, 0], [9, 0],
  ];
  for (const [count, added] of cases) {
    const before = planWith(count);
    const after = checkedLength(before, 'dog', ...question);
    assert.equal(blocks(after.text).length - count, added, `blocks ${count}`);
    if (added === 0) assert.equal(after, before);
    else {
      assert.ok(after.text.startsWith(before.text + '\n\n'));
      assert.deepEqual(after.sources, ['fit']);
      for (const paragraph of blocks(after.text).slice(count)) assert.ok(dogPacks[0][3].includes(paragraph));
    }
  }
});

test('checkedLength leaves short-answer kinds alone', () => {
  const question = ['강아지 옷 사이즈', '가슴둘레를 어떻게 재나요'];
  const cases = [
    { mode: 'emergency' }, { mode: 'context' }, { key: 'vocal' }, { key: 'gutSounds' },
    { key: 'reflection' }, { key: 'comfort' },
  ];
  for (const extra of cases) {
    const plan = planWith(3, extra);
    assert.equal(checkedLength(plan, 'dog', ...question), plan, JSON.stringify(extra));
  }
  const empty = manualDraft();
  assert.equal(checkedLength(empty, 'dog', ...question), empty);
  const unrelated = planWith(3);
  assert.equal(checkedLength(unrelated, 'dog', '안부', '오늘 날씨가 맑아요'), unrelated);
});

test('checkedLength skips a note that repeats an existing paragraph', () => {
  const washNote = dogPacks[6][3][0];
  const plan = { text: [INTRO, washNote].join('\n\n'), mode: 'guide', hits: ['wash'], sources: ['fit', 'fit'] };
  const after = checkedLength(plan, 'dog', '강아지 옷 세탁', '');
  const added = blocks(after.text).slice(2);
  assert.equal(added.length, 2);
  for (const paragraph of added) assert.ok(overlap(stems(paragraph), stems(washNote)) <= 0.29, paragraph);
  assert.deepEqual(after.sources, ['fit']);
});

test('checkedLength keeps the plan links and adds the sources of the rows it used', () => {
  const links = [['가이드', 'https://example.org/a'], ['같은 주소', 'https://example.org/a']];
  const plan = { ...planWith(2), sources: ['teeth'], originalLinks: links };
  const after = checkedLength(plan, 'dog', '산책할 때 짖어요', '');
  assert.deepEqual(after.originalLinks, [['가이드', 'https://example.org/a']]);
  assert.deepEqual(after.sources, ['teeth', 'avsab']);
});

test('checkedLength keeps a short answer to a site-slang question in jobs mode', () => {
  const plan = { text: `${INTRO}\n\n야리끼리는 일이 끝나면 가는 날을 말해요.`, mode: 'jobs', hits: [] };
  assert.equal(checkedLength(plan, 'jobs', '야리끼리 뜻', '현장에서 들었어요'), plan);
  assert.notEqual(checkedLength(plan, 'jobs', '야리끼리 일당', '현장 일당 얼마예요'), plan);
});

test('practical-reading packs', () => {
  const names = (mode, question, plan = { mode: 'guide' }) => readings(mode, question, plan).map((p) => p[0]);
  assert.deepEqual(names('dog', '산책하다 옷이 젖어요'), ['옷 치수와 착용', '행동 가르치기']);
  assert.deepEqual(names('dog', '산책하다 옷이 젖어요', { mode: 'health' }), []);
  assert.deepEqual(names('dog', '초콜릿', { mode: 'emergency' }), []);
  assert.deepEqual(names('dog', '옷', { mode: 'guide', key: 'vocal' }), []);
  const hiring = readings('jobs', '구인 공고 작성하는데 숙소 일당은', { mode: 'jobs' });
  assert.equal(hiring.length, 1);
  assert.equal(hiring[0][0], '채용 담당자');
  assert.equal(hiring[0][3].length, 6);
});

test('lengthIssue', () => {
  const cases = [
    [{}, '짧아요', ''],
    [{ minimum: 0 }, '짧아요', ''],
    [{ minimum: 10 }, '   ', ''],
    [{ minimum: 10 }, '짧아요', '설명을 조금 더 보강할 수 있어요.'],
    [{ minimum: 3 }, '짧아요', ''],
  ];
  for (const [plan, text, expected] of cases) assert.equal(lengthIssue(plan, text), expected, JSON.stringify(plan));
});

test('fingerprint of the author text', () => {
  const cases = [
    ['', '0.ztntfp'],
    ['abc', '3.7aigaz'],
    [' a b\n\tc ', '3.7aigaz'],
    ['ａｂｃ', '3.7aigaz'],
  ];
  for (const [body, expected] of cases) assert.equal(fingerprint(body), expected, body);
  assert.notEqual(fingerprint('abd'), fingerprint('abc'));
});

test('reviewed answers apply only to their mode and reviewed text', () => {
  const item = { id: '496066361', title: '일자리' };
  assert.deepEqual(reviewedDraft('jobs', item, '', INTRO), {
    text: '', mode: 'manual', hits: [], note: '현재 채용·배정 사실과 질문 본문 미확인으로 초안을 보류했어요.',
  });
  assert.equal(reviewedDraft('jobs', item, '   \n', INTRO)?.mode, 'manual');
  assert.equal(reviewedDraft('dog', item, '', INTRO), null);
  assert.equal(reviewedDraft('jobs', item, '내용이 바뀌었어요', INTRO), null);
  assert.equal(reviewedDraft('jobs', { id: '1' }, '', INTRO), null);
  assert.equal(reviewedDraft('dog', { id: '496076715' }, '', INTRO), null);
});

test('held plan', () => {
  assert.deepEqual(manualDraft(), { text: '', mode: 'manual', hits: [], note: '질문 본문에 맞는 참고 자료를 찾고 있어요.', researchable: true });
  assert.deepEqual(manualDraft('보류', false), { text: '', mode: 'manual', hits: [], note: '보류', researchable: false });
});
