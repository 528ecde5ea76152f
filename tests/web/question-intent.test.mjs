import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  understandQuestion, sentenceUnits, actualRequest, labels, fitsFocus, focusChecked,
  focusNote, reflectionDraft, regretTiming,
} from '../../web/question-intent.js';

const REGRET = '14살 강아지가 암 진단을 받았어요. 그때 병원에 일찍 갔으면 살 수 있었을까요? 다 제 잘못 같아요.';

test('sentence units', () => {
  const cases = [
    ['', []],
    ['가. 나? 다! 라。마', ['가.', '나?', '다!', '라。', '마']],
    ['1.5kg 이에요', ['1.5kg 이에요']],
    ['첫 줄\n\n\n둘째 줄', ['첫 줄', '둘째 줄']],
    ['첫 줄\r\n둘째 줄', ['첫 줄', '둘째 줄']],
    ['정말요?? ...', ['정말요?']],
  ];
  for (const [body, expected] of cases) assert.deepEqual(sentenceUnits(body), expected, body);
});

test('request of one unit', () => {
  const cases = [
    ['산책은 어떻게 해요?', { text: '산책은 어떻게 해요?', strong: false }],
    ['정작 궁금한 건 산책 횟수예요.', { text: '산책 횟수예요.', strong: true }],
    ['제 질문은 아니에요.', { text: '', strong: true }],
    ['사료 얘기는 됐고, 산책은 어떻게 해야 하나요?', { text: '산책은 어떻게 해야 하나요?', strong: true }],
    ['질문은 아니고 그냥 자랑이에요.', { text: '', strong: true }],
    ['치료법은 필요 없어요.', { text: '', strong: true }],
    ['이건 말고 저건 좋아요.', { text: '이건 말고 저건 좋아요.', strong: false }],
    // a pivot that is denied falls back to the turn after it
    ['정작 궁금한 건 그게 아니라 산책이에요?', { text: '산책이에요?', strong: true }],
  ];
  for (const [unit, expected] of cases) assert.deepEqual(actualRequest(unit), expected, unit);
});

test('field labels keep table order', () => {
  const cases = [
    ['dog', '산책하다 옷 사이즈가 작아요', ['fit', 'fashion', 'behavior']],
    ['dog', '그냥 안부 인사예요', []],
    ['jobs', '면접 때 숙소 일당 물어봐도 되나요', ['accommodation', 'pay', 'apply']],
    ['jobs', '퇴직금 채용', ['hiring', 'law']],
  ];
  for (const [mode, text, expected] of cases) assert.deepEqual(labels(mode, text), expected, text);
});

test('understandQuestion kinds', () => {
  const cases = [
    // nothing asked, or one clear question about everything the body names
    ['dog', '', '', { kind: 'unchanged' }],
    ['dog', '', '강아지 옷 사이즈 추천해 주세요?', { kind: 'unchanged' }],
    ['dog', '', '질문은 아니고 그냥 자랑이에요.', { kind: 'unchanged' }],
    ['dog', '', '강아지가 귀여워요. 자랑하고 싶었어요.', { kind: 'unchanged' }],
    // a reset turns away from one subject
    ['dog', '', '사료 얘기는 됐고, 산책은 어떻게 해야 하나요?', {
      kind: 'focused', gist: '산책은 어떻게 해야 하나요?', title: '산책은 어떻게 해야 하나요?',
      body: '산책은 어떻게 해야 하나요?', fields: ['behavior'] }],
    // a pivot inside a longer story
    ['dog', '', '우리 강아지가 밥을 잘 안 먹어요. 사료는 늘 먹던 걸 주고 있어요. 정작 궁금한 건 산책을 몇 번 시켜야 하는지예요.', {
      kind: 'focused', gist: '산책을 몇 번 시켜야 하는지예요.', title: '산책을 몇 번 시켜야 하는지예요.',
      body: '산책을 몇 번 시켜야 하는지예요.', fields: ['behavior'] }],
    // a request that points back carries the sentence it refers to
    ['dog', '', '강아지가 밥을 안 먹어요. 사료 추천은 말고 왜 그런지 알고 싶어요.', {
      kind: 'focused', gist: '왜 그런지 알고 싶어요.', title: '왜 그런지 알고 싶어요.',
      body: '강아지가 밥을 안 먹어요.\n왜 그런지 알고 싶어요.', fields: [] }],
    // a context sentence about the asked field stays in the body
    ['dog', '', '산책을 하루 한 번 나가요. 간식은 충분히 줘요. 사료 얘기는 됐고, 산책은 몇 분이 좋을까요?', {
      kind: 'focused', gist: '산책은 몇 분이 좋을까요?', title: '산책은 몇 분이 좋을까요?',
      body: '산책을 하루 한 번 나가요.\n산책은 몇 분이 좋을까요?', fields: ['behavior'] }],
    // the title's subject makes the question broader than the one asked field
    ['dog', '옷 고르는 법', '산책할 때 자꾸 줄을 당겨요?', {
      kind: 'focused', gist: '산책할 때 자꾸 줄을 당겨요?', title: '산책할 때 자꾸 줄을 당겨요?',
      body: '산책할 때 자꾸 줄을 당겨요?', fields: ['behavior'] }],
    // jobs: an independent complete question needs no label
    ['jobs', '', '숙소 생활은 힘들었어요. 보건증 발급 절차가 어떻게 되나요?', {
      kind: 'focused', gist: '보건증 발급 절차가 어떻게 되나요?', title: '보건증 발급 절차가 어떻게 되나요?',
      body: '보건증 발급 절차가 어떻게 되나요?', fields: [] }],
    ['jobs', '', '일당은 괜찮아요. 숙소는 어떤가요?', {
      kind: 'focused', gist: '숙소는 어떤가요?', title: '숙소는 어떤가요?',
      body: '숙소는 어떤가요?', fields: ['accommodation'] }],
    // regret and comfort are dog-only and never about a person
    ['dog', '', REGRET, { kind: 'regret', body: REGRET,
      gist: '그때 병원에 일찍 갔으면 살 수 있었을까요?', comfort: false, current: '' }],
    ['jobs', '', REGRET, { kind: 'unchanged' }],
    ['dog', '', REGRET.replace('14살 강아지가 암 진단을 받았어요.', '어머니가 암 진단을 받으셨어요.'), { kind: 'unchanged' }],
    ['dog', '', '14살 강아지가 암 진단을 받았어요. 그때 병원에 일찍 갔으면 살 수 있었을까요? 병원에 소송할 수 있나요?', { kind: 'unchanged' }],
    ['dog', '', '말기 암 진단을 받았어요. 남은 시간 동안 어떻게 해 줘야 할까요?', {
      kind: 'comfort', body: '말기 암 진단을 받았어요. 남은 시간 동안 어떻게 해 줘야 할까요?',
      gist: '남은 시간 동안 어떻게 해 줘야 할까요?' }],
    // comfort after a death is not asked any more
    ['dog', '', '말기 진단 후 세상을 떠났어요. 남은 시간 동안 어떻게 해 줄 걸 그랬을까요?', { kind: 'unchanged' }],
    // a clearly stated different question after the past decision wins over regret
    ['dog', '', '암 진단을 받았어요. 진작 병원에 갔으면 살았을 텐데 제 탓이에요. 정작 궁금한 건 장례 절차예요.', {
      kind: 'focused', gist: '장례 절차예요.', title: '장례 절차예요.', body: '장례 절차예요.', fields: [] }],
    // self-blame without a question
    ['dog', '', '종양 진단을 받았어요. 늦게 알아챈 제 잘못이에요.', {
      kind: 'regret', body: '종양 진단을 받았어요. 늦게 알아챈 제 잘못이에요.',
      gist: '늦게 알아챈 제 잘못이에요.', comfort: false, current: '' }],
    // regret that also asks about the days left
    ['dog', '', '시한부 판정을 받았어요. 제가 너무 늦게 병원에 가서 미안해요. 제 탓일까요? 앞으로 어떻게 해 줘야 할까요?', {
      kind: 'regret', body: '시한부 판정을 받았어요. 제가 너무 늦게 병원에 가서 미안해요. 제 탓일까요? 앞으로 어떻게 해 줘야 할까요?',
      gist: '제 탓일까요?', comfort: true, current: '' }],
    // emergencies now, in the past, and over
    ['dog', '', '지금 숨을 못 쉬어요. 어떡하죠?', { kind: 'unchanged', current: '지금 숨을 못 쉬어요.' }],
    ['dog', '', '예전에 숨을 못 쉬었어요. 어떡하죠?', { kind: 'unchanged' }],
    ['dog', '', '숨을 못 쉬었는데 지금은 괜찮아요. 어떡하죠?', { kind: 'unchanged' }],
    ['dog', '', '어제는 잘 놀았지만 지금 경련을 해요. 어떡하죠?', { kind: 'unchanged', current: '지금 경련을 해요.' }],
    ['jobs', '', '지금 숨을 못 쉬어요. 어떡하죠?', { kind: 'unchanged' }],
  ];
  for (const [mode, title, body, expected] of cases) {
    assert.deepEqual(understandQuestion(mode, title, body), expected, `${mode}: ${body}`);
  }
});

test('regret carries only an emergency happening now', () => {
  const cases = [
    ['암 진단을 받았어요. 그때 일찍 갔으면 살았을까요? 지금 숨을 못 쉬어요.', '지금 숨을 못 쉬어요.'],
    ['암 진단을 받았어요. 그때 일찍 갔으면 살았을까요? 그때는 계속 숨을 못 쉬었어요.', ''],
    ['암 진단을 받았어요. 그때 일찍 갔으면 살았을까요? 어제 경련이 있었지만 지금은 괜찮아요.', ''],
  ];
  for (const [body, current] of cases) {
    const read = understandQuestion('dog', '', body);
    assert.equal(read.kind, 'regret', body);
    assert.equal(read.current, current, body);
  }
});

test('understandQuestion gives the same record every time', () => {
  const body = '강아지가 밥을 안 먹어요. 사료 추천은 말고 왜 그런지 알고 싶어요.';
  assert.deepEqual(understandQuestion('dog', '', body), understandQuestion('dog', '', body));
});

const fitFocus = { kind: 'focused', gist: '사이즈?', title: '사이즈?', body: '사이즈?', fields: ['fit'] };
const plan = (text, extra = {}) => ({ text, mode: 'specific', hits: [], ...extra });

test('fitsFocus', () => {
  const cases = [
    ['no text', plan('', { intent: fitFocus }), true],
    ['emergency', plan('인사\n\n병원에 가세요.', { mode: 'emergency', intent: fitFocus }), true],
    ['not focused', plan('인사\n\n산책 이야기', { intent: { kind: 'unchanged' } }), true],
    ['no fields', plan('인사\n\n산책 이야기', { intent: { ...fitFocus, fields: [] } }), true],
    ['label in second paragraph', plan('인사\n\n가슴 둘레를 먼저 보세요.', { intent: fitFocus }), true],
    ['synonym in third paragraph', plan('인사\n\n안녕\n\n목을 재어 보세요.', { intent: fitFocus }), true],
    ['only in fourth paragraph', plan('인사\n\n산책\n\n훈련\n\n사이즈', { intent: fitFocus }), false],
    ['label only in greeting', plan('사이즈 상담\n\n산책 이야기', { intent: fitFocus }), false],
    ['field without synonyms', plan('인사\n\n변 상태', { intent: { ...fitFocus, fields: ['stool'] } }), false],
  ];
  for (const [name, p, expected] of cases) assert.equal(fitsFocus('dog', p), expected, name);
  const jobsIntent = { kind: 'focused', gist: '', title: '', body: '', fields: ['term'] };
  assert.equal(fitsFocus('jobs', plan('인사\n\n현장에서 쓰는 표현이에요.', { intent: jobsIntent })), true);
  assert.equal(fitsFocus('jobs', plan('인사\n\n일당은 지역마다 달라요.', { intent: jobsIntent })), false);
});

test('focusChecked attaches the intent or holds the plan back', () => {
  const good = focusChecked('dog', plan('인사\n\n치수를 재 보세요.', { key: 'k' }), fitFocus);
  assert.equal(good.intent, fitFocus);
  assert.equal(good.key, 'k');
  assert.equal(good.text, '인사\n\n치수를 재 보세요.');

  const held = focusChecked('dog', plan('인사\n\n산책을 자주 해 주세요.\n\n간식도 주세요.', { key: 'k', sources: ['x'] }), fitFocus);
  assert.deepEqual(held, { mode: 'manual', hits: [], text: '', researchable: true, intent: fitFocus, note: focusNote });
  assert.equal(focusNote, '작성자가 물은 내용에 직접 답할 수 있는 원문을 찾고 있어요.');
});

test('regret timing', () => {
  const cases = [
    ['한달반 전부터 체중이 빠졌어요', '한 달 반 전'],
    ['3일전에 병원에 갔어요', '3일 전'],
    ['두 달 전 검사에서는 괜찮았어요', '두 달 전'],
    ['한 달 전 놀러 갔어요', null],
    ['한 달 전 체중이 빠지고 3일 전 설사를 했어요', null],
  ];
  for (const [text, expected] of cases) assert.equal(regretTiming(text), expected, text);
});

test('comfort answer', () => {
  const read = understandQuestion('dog', '', '말기 암 진단을 받았어요. 남은 시간 동안 어떻게 해 줘야 할까요?');
  const p = reflectionDraft('안녕하세요 ', read);
  assert.equal(p.mode, 'health');
  assert.equal(p.key, 'comfort');
  assert.deepEqual(p.hits, []);
  assert.deepEqual(p.sources, ['endOfLife']);
  assert.equal(p.intent, read);
  const blocks = p.text.split('\n\n');
  assert.equal(blocks[0], '안녕하세요');
  assert.equal(blocks.length, 4);
});

function regretText(body, comfort = false) {
  return reflectionDraft('인사', { kind: 'regret', body, gist: '', comfort, current: '' });
}

test('regret answer paragraphs follow the story', () => {
  const cases = [
    // [body, comfort, expected fragments, absent fragments, sources]
    [REGRET, false,
      ['그날 내가 뭘 다르게 했으면', '그때 병원에 갔다면 아이를 살릴 수 있었다고', '종양의 종류와 퍼진 정도', '살릴 수 있었는데 놓쳤다는 증거는 아니에요'],
      ['사료를 바꾼'], ['oncologyStage']],
    ['한달반 전부터 체중이 빠지고 설사를 했어요. 사료를 바꿨는데 원래 먹던 사료로 다시 바꿨어요. 배 안에 종양이 가득하대요. 진작 병원에 갔으면 달라졌을까요?', false,
      ['한 달 반 전에 병원에 갔다면 결과가 달라졌을 거라고', '체중이 줄고 설사가 반복된 이유를', '지금 배 안에 종양이 많이 보였다는 결과', '원래 먹던 사료로 다시 바꾼 것도'],
      ['그때 병원에'], ['oncologyStage']],
    ['수술을 하지 않기로 했는데 떠나보냈어요. 그 선택 때문에 더 오래 못 살았을까요? 너무 미안해요.', false,
      ['떠나보내고 나면 그날 했던 선택', '원인이 되는 것은 아니에요', '알 방법이 없었어요', '소홀히 돌봤다는 뜻은 아니에요'],
      ['병원에 갔다면'], []],
    ['종양 때문에 시한부 판정을 받았어요. 수술이 어렵대요. 일찍 갔으면 수술할 수 있었을까요? 제 탓 같아요.', true,
      ['보낼 준비를 하라는 말을', '지금은 수술이 어렵다는 설명', '그때 수술했다면 아이를 살릴 수 있었다는 뜻은 아니에요', '좋아하는 자리와 편한 자세로'],
      [], ['oncologyStage', 'endOfLife']],
    ['암이 아니라고 했는데 진단이 늦었어요. 바로 갔으면 나았을까요? 제 잘못이에요.', false,
      ['아이 상태를 조금 더 일찍 살펴볼 수는'], ['종양의 종류'], []],
  ];
  for (const [body, comfort, present, absent, sources] of cases) {
    const p = regretText(body, comfort);
    assert.equal(p.mode, 'health');
    assert.equal(p.key, 'reflection');
    assert.deepEqual(p.sources, sources, body);
    for (const fragment of present) assert.ok(p.text.includes(fragment), `${body} → ${fragment}\n${p.text}`);
    for (const fragment of absent) assert.ok(!p.text.includes(fragment), `${body} ↛ ${fragment}\n${p.text}`);
  }
});

test('a comfort paragraph is not offered after a loss', () => {
  const p = regretText('떠나보냈어요. 그때 갔으면 살았을까요? 제 탓이에요.', true);
  assert.ok(!p.text.includes('좋아하는 자리와 편한 자세로'));
  assert.deepEqual(p.sources, ['endOfLife']);
});
