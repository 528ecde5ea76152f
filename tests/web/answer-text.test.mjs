import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  prepareAnswer, reviewAnswer, publicationIssue, guideHits, composeRaw, fitParagraphs, styleParagraphs,
  guidePairs, fightOverride, fixedParagraphs, videoNote, notes,
} from '../../web/answer-text.js';
import { answerOpening, defaultDogGreeting, greetings } from '../../web/brand-intro.js';
import { understandQuestion } from '../../web/question-intent.js';

const DEFAULT = defaultDogGreeting;
const SHOP = '안녕하세요. 강아지 옷 가게 사장입니다.';

function paragraphs(plan) {
  return plan.text.split('\n\n');
}

test('guide hits are ranked by title and author text, ties in table order', () => {
  const cases = [
    ['강아지 옷 사이즈', '세탁은 어떻게 해요', [], [['fit', 3], ['wash', 2]]],
    ['세탁', '패딩 사이즈가 커요', [], [['wash', 3], ['fit', 2], ['winter', 2]]],
    ['사이즈 질문', '사이즈가 안 맞아요', [], []],
    ['사이즈 질문', '사이즈가 안 맞아요', ['cloth'], [['fit', 5]]],
    ['', '세탁기에 돌려도 되나요', ['cloth'], []],
    ['', '초인종만 울리면 짖어요', [], [['bark', 2]]],
    ['분리불안', '옷 입히면 굳어요', [], [['alone', 3], ['dressing', 2]]],
  ];
  for (const [title, author, groups, expected] of cases) {
    assert.deepEqual(guideHits(title, author, groups).map(({ key, rank }) => [key, rank]), expected, `${title} / ${author}`);
  }
});

test('person-not-dog questions are held for good', () => {
  const cases = [
    ['제가 강아지 털 알레르기가 있는데 약을 먹으면 키울 수 있을까요?', notes.ownerAllergy],
    ['제 손이 강아지한테 물렸는데 병원 가야 하나요?', notes.humanWound],
  ];
  for (const [body, note] of cases) {
    const plan = prepareAnswer(DEFAULT, '', '', body);
    assert.equal(plan.text, '', body);
    assert.equal(plan.mode, 'manual');
    assert.equal(plan.note, note);
    assert.equal(plan.researchable, false);
  }
  assert.notEqual(prepareAnswer(DEFAULT, '', '', '강아지가 사료 알레르기가 있어요').note, notes.ownerAllergy);
});

test('swallowed objects and toxic food are emergencies; a question beforehand is care', () => {
  const cases = [
    ['강아지가 초콜릿을 먹었어요', 'emergency', fixedParagraphs.toxicEaten],
    ['강아지가 건포도를 몰래 먹었어요', 'emergency', fixedParagraphs.toxicEaten],
    ['강아지가 양말을 삼켰어요', 'emergency', fixedParagraphs.swallowed],
    ['초콜릿 먹어도 되나요?', 'care', fixedParagraphs.toxicAsked],
    ['포도 줘도 되나요', 'care', fixedParagraphs.toxicAsked],
  ];
  for (const [body, mode, expected] of cases) {
    const plan = prepareAnswer(DEFAULT, '', '', body);
    assert.equal(plan.mode, mode, body);
    assert.deepEqual(paragraphs(plan).slice(1, 3), expected, body);
  }
  for (const body of ['양말을 삼킨 건 아니에요', '제가 초콜릿을 먹었어요']) {
    assert.notEqual(prepareAnswer(DEFAULT, '', '', body).mode, 'emergency', body);
  }
});

test('an emergency gets the brief greeting, no added paragraphs, and passes the review', () => {
  const plan = prepareAnswer(DEFAULT, '', '', '강아지가 초콜릿을 먹었어요');
  assert.equal(plan.opening, greetings.brief);
  assert.deepEqual(paragraphs(plan), [greetings.brief, ...fixedParagraphs.toxicEaten]);
  assert.equal(reviewAnswer(plan.text, plan, plan.opening), '');
  const withoutUrgency = `${greetings.brief}\n\n남은 제품이나 포장을 챙겨 주세요. 집에서 억지로 토하게 하지는 마세요.`;
  assert.equal(reviewAnswer(withoutUrgency, plan, plan.opening), '응급 증상에 관한 질문이에요. 즉시 진료 안내가 있는지 확인해 주세요.');
});

test('the video note follows an emergency only when a video was taken', () => {
  const cases = [
    ['강아지가 양말을 삼켰어요. 영상 찍어 뒀어요', true],
    ['강아지가 양말을 삼켰어요. 아까 찍은 동영상이 있어요', true],
    ['강아지가 양말을 삼켰어요. 영상은 못 찍었어요', false],
    ['강아지가 양말을 삼켰어요', false],
    ['초콜릿 먹어도 되나요? 영상 찍어 뒀어요', false],
  ];
  for (const [body, expected] of cases) {
    const plan = prepareAnswer(DEFAULT, '', '', body);
    assert.equal(plan.text.endsWith(`\n\n${videoNote}`), expected, body);
  }
});

test('regret with a live emergency puts the urgent advice first', () => {
  const body = '14살 강아지가 암 진단을 받았어요. 그때 병원에 일찍 갔으면 살 수 있었을까요? 다 제 잘못 같아요. 방금 양말을 삼켰어요.';
  const plan = prepareAnswer(DEFAULT, '', '', body);
  assert.equal(plan.intent.kind, 'regret');
  assert.equal(plan.mode, 'emergency');
  assert.equal(plan.key, 'reflection');
  assert.equal(plan.sources[0], 'emergency');
  assert.ok(plan.sources.includes('oncologyStage'));
  const parts = paragraphs(plan);
  assert.equal(parts[0], greetings.brief);
  assert.equal(parts[1], fixedParagraphs.swallowed[0]);
  assert.ok(parts.length > 3);

  const calm = prepareAnswer(DEFAULT, '', '', body.replace(' 방금 양말을 삼켰어요.', ''));
  assert.equal(calm.mode, 'health');
  assert.ok(!calm.text.includes(fixedParagraphs.swallowed[0]));
});

test('the composer falls through to the shop, sniffing, hold or clothing overview', () => {
  const cases = [
    ['', '강아지가 자꾸 냄새를 맡아요', 'behavior', greetings.behaviour],
    ['강아지 옷', '', 'general', greetings.fitting],
    ['', '강아지 옷 추천해 주세요', 'general', greetings.fitting],
    ['', '강아지 옷을 샀어요', 'manual', greetings.fitting],
    ['', '그냥 궁금해서요', 'manual', DEFAULT],
  ];
  for (const [title, body, mode, opening] of cases) {
    const plan = prepareAnswer(DEFAULT, title, '', body);
    assert.equal(plan.mode, mode, `${title} / ${body}`);
    assert.equal(plan.opening, opening, `${title} / ${body}`);
  }
  const sniff = prepareAnswer(DEFAULT, '', '', '강아지가 자꾸 냄새를 맡아요');
  assert.deepEqual(paragraphs(sniff).slice(1, 3), fixedParagraphs.sniffing);
  const held = prepareAnswer(DEFAULT, '', '', '그냥 궁금해서요');
  assert.equal(held.researchable, true);
  assert.equal(held.note, '질문 본문에 맞는 참고 자료를 찾고 있어요.');
});

test('a washing question gets the washing guide under the fitting greeting', () => {
  const plan = prepareAnswer(DEFAULT, '강아지 옷 세탁 방법');
  assert.equal(plan.mode, 'guide');
  assert.deepEqual(plan.hits, ['wash']);
  assert.equal(plan.opening, greetings.fitting);
  assert.deepEqual(paragraphs(plan).slice(0, 3), [greetings.fitting, ...guidePairs.wash]);
  assert.ok(paragraphs(plan).length <= 7);
  assert.equal(reviewAnswer(plan.text, plan, plan.opening), '');
  const edited = plan.text.replace(/세탁|빨래|건조기|손빨래/g, '관리');
  assert.equal(reviewAnswer(edited, plan, plan.opening), '질문에서 물어본 항목을 답변 본문에서도 직접 다뤘는지 확인해 주세요.');
});

test('guide answers: second key, fight override and the skipped pairs', () => {
  const cases = [
    ['강아지 옷 사이즈', '세탁은 어떻게 해요', ['fit', 'wash'], [...fitParagraphs(''), guidePairs.wash[0]]],
    ['두 마리가 싸워요', '', ['fight'], [fightOverride, guidePairs.fight[1]]],
    ['실외견 옷', '겨울 패딩 입혀도 되나요', ['outdoor'], [...guidePairs.outdoor]],
    ['분리불안', '혼자 있으면 짖어요', ['alone'], [...guidePairs.alone]],
  ];
  for (const [title, body, hits, expected] of cases) {
    const plan = composeRaw(DEFAULT, title, '', body);
    assert.equal(plan.mode, 'guide', title);
    assert.deepEqual(plan.hits, hits, title);
    assert.deepEqual(paragraphs(plan).slice(1), expected, title);
  }
});

test('fit and colour paragraphs read the author text', () => {
  assert.match(fitParagraphs('가슴둘레: 42.5cm 예요')[0], /^적어 주신 가슴둘레 42\.5cm를 기준으로 그 상품의 사이즈표부터 대조해 보세요\./);
  assert.match(fitParagraphs('가슴 둘레는 40 센티')[0], /^적어 주신 가슴둘레 40cm를/);
  assert.doesNotMatch(fitParagraphs('몸무게 4kg')[0], /적어 주신/);
  const cases = [
    ['베이지랑 네이비 중에 뭐가 나아요', /^저는 베이지 쪽에 한 표예요\./],
    ['검정 vs 핑크색', /^저는 핑크 쪽에 한 표예요\./],
    ['베이지랑 민트 중에', /^얼굴이 잘 보이는 옷을 골라 주세요\.[^말]*$/],
    ['흰색과 갈색 털 푸들', /말씀하신 흰색 계열이/],
    ['무슨 색이 예뻐요', /^얼굴이 잘 보이는 옷을 골라 주세요\.[^말]*$/],
  ];
  for (const [text, expected] of cases) assert.match(styleParagraphs(text)[0], expected, text);
});

test('greeting choice', () => {
  const cases = [
    [{ mode: 'health', hits: [] }, '', greetings.brief],
    [{ mode: 'guide', hits: ['winter'] }, '', greetings.fitting],
    [{ mode: 'specific', hits: [] }, '수술 뒤에 옷을 입혀도 되나요', greetings.brief],
    [{ mode: 'specific', hits: [] }, '니트가 커요', greetings.fitting],
    [{ mode: 'behavior', hits: [] }, '', greetings.behaviour],
    [{ mode: 'specific', hits: [] }, '꼬리를 흔들어요', greetings.behaviour],
    [{ mode: 'specific', hits: [] }, '사료를 바꿨어요', greetings.default],
    [{ mode: 'specific', hits: [], intent: { kind: 'comfort' } }, '', greetings.brief],
  ];
  for (const [fields, body, expected] of cases) {
    const plan = { ...fields, text: `${DEFAULT}\n\n본문이에요.` };
    const chosen = answerOpening(plan, DEFAULT, 'dog', '', body);
    assert.equal(chosen.opening, expected, body || fields.mode);
    assert.equal(chosen.text, `${expected}\n\n본문이에요.`);
  }
  const focused = { mode: 'specific', hits: [], text: `${DEFAULT}\n\n본문`, intent: { kind: 'focused', body: '패딩 사이즈' } };
  assert.equal(answerOpening(focused, DEFAULT, 'dog', '', '꼬리를 흔들어요').opening, greetings.fitting);
});

test('answerOpening is idempotent and follows an edited greeting', () => {
  const plan = prepareAnswer(DEFAULT, '강아지 옷 세탁 방법');
  assert.deepEqual(answerOpening(plan, DEFAULT, 'dog', '강아지 옷 세탁 방법', ''), plan);
  const edited = answerOpening(plan, SHOP, 'dog', '강아지 옷 세탁 방법', '');
  assert.equal(edited.opening, SHOP);
  assert.equal(edited.text, plan.text.replace(greetings.fitting, SHOP));
  const back = answerOpening(edited, DEFAULT, 'dog', '강아지 옷 세탁 방법', '');
  assert.equal(back.text, plan.text);
  const untouched = { text: '직접 쓴 답이에요.', mode: 'guide', hits: ['wash'] };
  assert.equal(answerOpening(untouched, DEFAULT, 'dog').text, untouched.text);
  assert.equal(answerOpening(untouched, DEFAULT, 'jobs'), untouched);
  assert.equal(answerOpening(null, DEFAULT, 'dog'), null);
});

test('a configured greeting is never changed, whatever the topic', () => {
  const questions = [['강아지 옷 세탁 방법', ''], ['', '강아지가 초콜릿을 먹었어요'], ['', '강아지가 자꾸 냄새를 맡아요']];
  for (const [title, body] of questions) {
    const plan = prepareAnswer(SHOP, title, '', body);
    assert.equal(plan.opening, SHOP);
    assert.ok(plan.text.startsWith(`${SHOP}\n\n`), title || body);
  }
});

test('the same question always gives the same plan', () => {
  const questions = [
    ['강아지 옷 세탁 방법', ''],
    ['', '14살 강아지가 암 진단을 받았어요. 그때 병원에 일찍 갔으면 살 수 있었을까요? 다 제 잘못 같아요. 방금 양말을 삼켰어요.'],
    ['베이지랑 네이비 패딩', '가슴둘레 40cm 인데 사이즈 추천해 주세요'],
  ];
  for (const [title, body] of questions) {
    assert.deepEqual(prepareAnswer(DEFAULT, title, '', body), prepareAnswer(DEFAULT, title, '', body));
  }
});

test('a focused request is composed from the request alone', () => {
  const body = '사료 얘기는 됐고, 산책은 어떻게 해야 하나요?';
  const intent = understandQuestion('dog', '', body);
  assert.equal(intent.kind, 'focused');
  const plan = prepareAnswer(DEFAULT, '', '', body, [], intent);
  assert.equal(plan.intent, intent);
  assert.equal(plan.neuroEvidence, 'unconfirmed');
});

test('publication issues', () => {
  const cases = [
    ['사진을 올려 주세요', 'dog', '질문자에게 추가 정보를 요구하는 문장을 고쳐 주세요.'],
    ['사진을 올려 주세요', 'jobs', '질문자에게 추가 정보를 요구하는 문장을 고쳐 주세요.'],
    ['조금 더 자세히 설명해 주시면 좋겠어요', 'dog', '질문자에게 추가 정보를 요구하는 문장을 고쳐 주세요.'],
    ['타이레놀을 먹이세요', 'dog', '병명이나 통증 부위를 확정하거나 약 복용을 권하는 문장을 고쳐 주세요.'],
    ['타이레놀을 먹이세요', 'jobs', ''],
    ['장염이 확실해요', 'emergency', '병명이나 통증 부위를 확정하거나 약 복용을 권하는 문장을 고쳐 주세요.'],
    ['5MG씩 먹이면 돼요', 'dog', '병명이나 통증 부위를 확정하거나 약 복용을 권하는 문장을 고쳐 주세요.'],
    ['불법입니다', 'jobs', '새솔링 답변에는 법적 판단을 넣지 마세요.'],
    ['불법입니다', 'dog', ''],
    ['병원에 연락해 보세요', 'dog', ''],
  ];
  for (const [text, mode, expected] of cases) assert.equal(publicationIssue(text, mode), expected, `${mode}: ${text}`);
});

test('answer review', () => {
  const plan = { mode: 'specific', hits: [] };
  const long = '산책하기 전에 하네스가 어딘가를 누르지 않는지 먼저 확인해 주세요. 조용한 길에서 천천히 시작하면 좋아요.';
  const cases = [
    ['   ', { mode: 'manual', note: '보류한 이유' }, '보류한 이유'],
    ['', plan, '질문에 맞는 답변을 입력해 주세요.'],
    [`${DEFAULT}\n\n짧은 답이에요.`, plan, '실제로 무엇을 확인하거나 해볼 수 있는지 한 가지 이상 덧붙여 주세요.'],
    [`다른 인사\n\n${long}`, plan, '현재 분야의 프로필에 설정한 첫 인사를 확인해 주세요.'],
    [`${DEFAULT}\n\n${long}\n${long}`, plan, '같은 문장이 반복돼요. 한 번만 남겨 주세요.'],
    [`${DEFAULT}\n\n${long} 이 방법은 100% 안전해요.`, plan, '건강 상태나 효과를 단정하는 표현을 고쳐 주세요.'],
    [`${DEFAULT}\n\n${long} 무조건 채용됩니다.`, { mode: 'jobs', hits: [] }, '채용이나 취업을 보장하는 표현을 확인해 주세요.'],
    [`${DEFAULT}\n\n${long} 이 방법은 100% 안전해요.`, { mode: 'jobs', hits: [] }, ''],
    [`${DEFAULT}\n\n${long} 사진을 올려 주세요.`, plan, '질문자에게 추가 정보를 요구하는 문장을 고쳐 주세요.'],
    [`  ${DEFAULT}\n\n${long}`, plan, ''],
  ];
  for (const [text, reviewed, expected] of cases) assert.equal(reviewAnswer(text, reviewed, DEFAULT), expected, text);
});

test('without a greeting the urgent advice still comes first', () => {
  const body = '14살 강아지가 암 진단을 받았어요. 그때 병원에 일찍 갔으면 살 수 있었을까요? 다 제 잘못 같아요. 방금 양말을 삼켰어요.';
  const plan = composeRaw('', '', '', '방금 양말을 삼켰어요.');
  assert.equal(plan.mode, 'emergency');
  const answer = prepareAnswer('', '', '', body);
  assert.equal(answer.text.split('\n\n')[0], fixedParagraphs.swallowed[0]);
});
