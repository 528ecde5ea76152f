import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  acceptRewrite, directoryOf, draftSignature, jobMeaningOutcome, panelActions, researchOutcome, rewritable,
  rewriteIssue, rowLabel, sceneParagraphs, sharesSubject, subjectWords, texts, videoMention, withScenes,
  withoutMention,
} from '../../web/workspace-rules.js';

const HI = '안녕하세요 인사입니다.';
const BODY = '산책할 때 리드줄을 짧게 잡고 천천히 걸어 보세요. 간식은 옆에 붙어 걸을 때만 주면 좋아요.';
const DRAFT = `${HI}\n\n${BODY}`;

test('subject words drop particles and common openings', () => {
  const cases = [
    ['강아지가 산책을 싫어해요', ['산책', '싫어해요']],
    ['우리 애견 미용실에서는 뭐라고', ['미용실']],
    ['Harness 착용법', ['harness', '착용법']],
    ['혹시 어떤 질문이', []],
  ];
  for (const [question, expected] of cases) assert.deepEqual(subjectWords(question), expected, question);
});

test('an answer shares the subject when it names a kept word, spaces ignored', () => {
  const cases = [
    ['강아지 하네스 사이즈', '하 네 스는 가슴둘레로 골라요', true],
    ['강아지 하네스 사이즈', '목줄은 짧게 잡아요', false],
    ['강아지가 산책을 싫어해요', '산책 시간을 줄여 보세요', true],
    ['혹시 어떤 질문이', '아무 답', true],
    ['', '아무 답', true],
  ];
  for (const [question, answer, expected] of cases) {
    assert.equal(sharesSubject(question, answer), expected, `${question} / ${answer}`);
  }
});

test('draft signature changes with every input and ignores topic order', () => {
  const item = { title: '제목', groups: new Set(['health', 'cloth']) };
  const data = { body: '본문', videos: [] };
  const base = draftSignature('dog', HI, item, data);
  assert.equal(draftSignature('dog', HI, { ...item, groups: new Set(['cloth', 'health']) }, data), base);
  const changed = [
    draftSignature('jobs', HI, item, data),
    draftSignature('dog', '다른 인사', item, data),
    draftSignature('dog', HI, { ...item, title: '다른 제목' }, data),
    draftSignature('dog', HI, item, { ...data, body: '다른 본문' }),
    draftSignature('dog', HI, item, { ...data, videos: [{ kind: 'file' }] }),
    draftSignature('dog', HI, { ...item, groups: new Set(['cloth']) }, data),
  ];
  for (const signature of changed) assert.notEqual(signature, base);
});

test('directory number only when it and the question id are digits', () => {
  const cases = [
    ['https://kin.naver.com/qna/detail.naver?d1id=7&dirId=70109&docId=4812', '4812', '70109'],
    ['https://kin.naver.com/qna/detail.naver?dirId=70109&docId=4812', '48a12', ''],
    ['https://kin.naver.com/qna/detail.naver?dirId=701x09&docId=4812', '4812', ''],
    ['https://kin.naver.com/qna/detail.naver?docId=4812', '4812', ''],
    ['not a link', '4812', ''],
  ];
  for (const [link, id, expected] of cases) assert.equal(directoryOf(link, id), expected, link);
});

test('model revisions are refused on numbers, length, greeting and hollow prose', () => {
  const draft = '하루 2번, 10분씩 걸어 보세요. 물은 1.5컵 정도 챙겨 주세요.';
  const cases = [
    ['같은 숫자로 다시 쓴 글: 하루 2번 10분씩 걷고 물은 1.5컵 챙겨요.', false],
    ['하루 3번, 10분씩 걸어 보세요. 물은 1.5컵 정도 챙겨 주세요.', true],
    ['하루 2번, 10분씩 걸어 보세요.', true],
    [`${draft} ${draft}`, true],
    [`${HI} 하루 2번 10분씩 걷고 물은 1.5컵을 챙겨요.`, true],
    ['하루 2번 10분씩, 제공된 자료를 종합하면 물은 1.5컵이에요.', true],
    ['', true],
  ];
  for (const [revised, refused] of cases) assert.equal(rewriteIssue(draft, revised, HI), refused, revised);
});

test('the length bounds of a revision are 0.60 and 1.45 times the draft', () => {
  const draft = '가'.repeat(100);
  const cases = [[59, true], [60, false], [145, false], [146, true]];
  for (const [size, refused] of cases) assert.equal(rewriteIssue(draft, '나'.repeat(size), HI), refused, String(size));
});

test('an accepted rewrite keeps the greeting and marks the plan voiced', () => {
  const plan = { mode: 'specific', hits: [], text: DRAFT, opening: HI };
  const reply = '리드줄을 짧게 잡고 천천히 걸어 보세요. 옆에 붙어 걸을 때만 간식을 주면 좋아요.';
  const revised = acceptRewrite(plan, reply, { mode: 'dog', greeting: HI });
  assert.equal(revised.text, `${HI}\n\n${reply}`);
  assert.equal(revised.voiced, true);
  assert.equal(plan.voiced, undefined);
  const medical = '리드줄을 짧게 잡고 걸어 보세요. 진통제를 먹이세요. 옆에 붙어 걸을 때만 간식을 줘요.';
  assert.equal(acceptRewrite(plan, medical, { mode: 'dog', greeting: HI }), null);
});

test('urgent, health, credited and already voiced drafts are never rewritten', () => {
  const cases = [
    [{ mode: 'specific', text: DRAFT }, true],
    [{ mode: 'health', text: DRAFT }, false],
    [{ mode: 'emergency', text: DRAFT }, false],
    [{ mode: 'specific', text: `${DRAFT}\n\n출처 · 어느 수의대` }, false],
    [{ mode: 'specific', text: `${DRAFT}\n\n참고·책` }, false],
    [{ mode: 'specific', text: `${DRAFT}\n\nCreativeCommons.org/licenses/by-sa` }, false],
    [{ mode: 'specific', text: DRAFT, voiced: true }, false],
    [{ mode: 'specific', text: DRAFT, limited: true }, false],
    [{ mode: 'manual', text: '' }, false],
  ];
  for (const [plan, expected] of cases) assert.equal(rewritable(plan), expected, JSON.stringify(plan));
});

test('scene paragraphs are named per video when there are several', () => {
  const notes = new Map([[1, '영상 속 아이는 꼬리를 내리고 있어요.'], [0, '앞발을 들고 서 있어요.']]);
  assert.deepEqual(sceneParagraphs(notes, 2), [
    '1번 영상을 보면, 앞발을 들고 서 있어요.',
    '2번 영상 속 아이는 꼬리를 내리고 있어요.',
  ]);
  assert.deepEqual(sceneParagraphs(new Map([[0, '영상 속 아이가 앉아요.']]), 1), ['영상 속 아이가 앉아요.']);
});

test('scene readings join the draft after the second paragraph, or at the end when asked', () => {
  const notes = new Map([[0, '장면 하나.']]);
  const plan = { mode: 'specific' };
  const three = `${HI}\n\n첫 문단.\n\n둘째 문단.`;
  const dog = { mode: 'dog', videoCount: 1, plan, notes };
  const cases = [
    [three, dog, false, `${HI}\n\n첫 문단.\n\n장면 하나.\n\n둘째 문단.\n\n${videoMention}`],
    [three, dog, true, `${three}\n\n장면 하나.\n\n${videoMention}`],
    [HI, dog, false, `${HI}\n\n장면 하나.\n\n${videoMention}`],
    [`${three}\n\n장면 하나.`, dog, false, `${three}\n\n장면 하나.\n\n${videoMention}`],
    [three, { ...dog, notes: new Map() }, false, `${three}\n\n${videoMention}`],
    [`${three} 몸짓과 울음소리`, dog, true, `${three} 몸짓과 울음소리\n\n장면 하나.`],
    [three, { ...dog, mode: 'jobs' }, true, `${three}\n\n장면 하나.`],
    [three, { ...dog, plan: { mode: 'specific', intent: { kind: 'regret' } } }, true, `${three}\n\n장면 하나.`],
    [three, { ...dog, plan: { mode: 'health' } }, false, three],
    [three, { ...dog, plan: { mode: 'emergency' } }, false, three],
    [three, { ...dog, videoCount: 0 }, false, three],
    ['', dog, false, ''],
  ];
  for (const [base, context, keepOrder, expected] of cases) {
    assert.equal(withScenes(base, context, keepOrder), expected, `${base} ${JSON.stringify(context.plan)} ${keepOrder}`);
  }
});

test('a trailing video mention is dropped before scenes are applied', () => {
  assert.equal(withoutMention(`${DRAFT}\n\n${videoMention}  \n`), DRAFT);
  assert.equal(withoutMention(`${videoMention} 그리고 더`), `${videoMention} 그리고 더`);
});

test('research proposals are accepted or the base plan is kept with a note', () => {
  const question = { text: '', body: '강아지가 산책할 때 리드줄을 당겨요. 어떻게 해야 하나요?', videos: [] };
  const context = { mode: 'dog', greeting: HI, question, title: '산책 리드줄 당김' };
  const good = { text: '리드줄이 팽팽해지면 걸음을 멈추고, 느슨해지면 다시 걸어 보세요. 산책 전에 조금 놀아 주면 덜 당겨요.',
    links: [['자료', 'https://example.org/a']], status: '자료를 찾았어요.' };
  const offSubject = { ...good, text: '사료는 하루 두 번 나누어 주고 물그릇은 자주 씻어 주세요. 계절마다 양을 조절해요.' };
  const withText = { mode: 'guide', hits: [], text: DRAFT, opening: HI, researchable: true };
  const empty = { mode: 'manual', hits: [], text: '', note: '찾는 중', researchable: true, originalLinks: [['옛', 'x']] };
  const cases = [
    ['accepted', withText, good, { mode: 'specific', text: `${HI}\n\n${good.text}`, note: good.status, retryable: false }],
    ['medical reply', withText, { ...good, medical: true }, { mode: 'health', text: `${HI}\n\n${good.text}` }],
    ['off subject, kept draft', withText, offSubject, { mode: 'guide', text: DRAFT, note: texts.keptDraft, retryable: true }],
    ['limited draft', { ...withText, limited: true }, offSubject, { text: DRAFT, note: texts.keptLimited }],
    ['local draft', { ...withText, localDraft: true }, offSubject, { text: DRAFT, note: texts.keptLocal }],
    ['context review holds', { ...withText, needsContextReview: true }, good, { text: DRAFT, note: texts.keptDraft }],
    ['no draft, rejected candidate', empty, offSubject,
      { text: '', note: texts.checkWording, originalLinks: offSubject.links }],
    ['no draft, status only', empty, { status: texts.researchOffline },
      { text: '', note: texts.researchOffline, originalLinks: [['옛', 'x']] }],
    ['no draft, nothing', empty, {}, { text: '', note: texts.searchAgain, researched: true, retryable: true }],
  ];
  for (const [name, base, reply, expected] of cases) {
    const result = researchOutcome(base, reply, context);
    for (const [field, value] of Object.entries(expected)) assert.deepEqual(result[field], value, `${name}: ${field}`);
    assert.equal(result.researched, true, name);
  }
});

test('research for a focused question must share the subject of the asked part', () => {
  const intent = { kind: 'focused', gist: '하네스 사이즈는 어떻게 재나요?', title: '하네스 사이즈는 어떻게 재나요?',
    body: '하네스 사이즈는 어떻게 재나요?', fields: [] };
  const base = { mode: 'manual', hits: [], text: '', researchable: true, intent };
  const question = { body: '산책을 좋아해요.\n하네스 사이즈는 어떻게 재나요?', videos: [] };
  const context = { mode: 'dog', greeting: HI, question, title: '산책 질문' };
  const onWalks = { text: '산책은 하루 두 번, 천천히 걸으며 냄새를 맡게 해 주세요. 더운 날은 그늘로 다녀요.' };
  const onHarness = { text: '하네스는 가슴둘레를 줄자로 재고 손가락 두 개가 들어갈 여유를 두고 골라 주세요.' };
  assert.equal(researchOutcome(base, onWalks, context).note, texts.checkWording);
  assert.equal(researchOutcome(base, onHarness, context).text, `${HI}\n\n${onHarness.text}`);
});

test('job meaning check: accepted reply, withheld draft, and no reply', () => {
  const base = { mode: 'jobs', hits: [], text: `${HI}\n\n규칙 초안`, minimum: 300, intent: { kind: 'unchanged' } };
  const answer = '물류센터 일은 보통 아침 일찍 시작해요. 첫날에는 안전화와 편한 옷을 챙기고 휴식 시간을 꼭 물어보세요.';
  const accepted = jobMeaningOutcome(base, { need: '첫 출근 준비물', text: ` ${answer} ` }, HI);
  assert.deepEqual(
    [accepted.text, accepted.meaningChecked, accepted.voiced, accepted.minimum, accepted.note, accepted.intent.gist],
    [`${HI}\n\n${answer}`, true, true, 0, '', '첫 출근 준비물']);
  const cases = [
    [{ text: '무조건 채용됩니다. 지금 바로 지원하면 무조건 채용 보장이고 월급도 많이 받아요.' }, true],
    [{ text: '' }, true],
    [null, false],
  ];
  for (const [reply, checked] of cases) {
    const held = jobMeaningOutcome(base, reply, HI);
    assert.deepEqual([held.text, held.meaningChecked, held.note, held.minimum], ['', checked, texts.meaningWithheld, 0],
      JSON.stringify(reply));
  }
});

test('row labels, first match wins', () => {
  const ready = { mode: 'specific', hits: [], text: DRAFT };
  const cases = [
    [{ closed: true, edited: true, cached: true, plan: ready, greeting: HI }, '마감'],
    [{ edited: true, cached: false }, '직접 수정'],
    [{ cached: false }, '본문 확인 전'],
    [{ cached: true, plan: { mode: 'manual', text: '' }, greeting: HI }, '검토 필요'],
    [{ cached: true, plan: { ...ready, minimum: 500 }, greeting: HI }, '검토 필요'],
    [{ cached: true, plan: ready, greeting: '다른 인사' }, '검토 필요'],
    [{ cached: true, plan: ready, greeting: HI }, '초안 준비'],
  ];
  for (const [facts, expected] of cases) assert.equal(rowLabel(facts), expected, JSON.stringify(facts));
});

test('review line', () => {
  const plan = { mode: 'specific', hits: [], text: DRAFT, opening: HI };
  const open = { text: DRAFT, plan, greeting: HI, generatedBody: DRAFT, basis: 'body', sourceReady: true, dir: '1',
    mode: 'dog', pendingScenes: 0 };
  const cases = [
    ['disabled editor', { disabled: true }, '', false],
    ['closed question', { closed: true }, texts.closedQuestion, false],
    ['job reading', { readingJob: true, text: '' }, texts.comparing, false],
    ['writer note', { writerNote: '자료를 찾았어요.' }, '자료를 찾았어요.', false],
    ['writer note over a blank editor', { writerNote: '찾는 중', text: '' }, '찾는 중', false],
    ['note beats writer note', { writerNote: '찾는 중', text: `${HI}\n\n짧아요` }, '실제로 무엇을 확인하거나 해볼 수 있는지 한 가지 이상 덧붙여 주세요.', true],
    ['edited text hides writer note', { writerNote: '찾는 중', edited: true }, '수정한 답변 · 문구 점검 완료', false],
    ['short automatic text', { plan: { ...plan, minimum: 400 } }, '설명을 조금 더 보강할 수 있어요.', true],
    ['short edited text passes', { plan: { ...plan, minimum: 400 }, edited: true }, '수정한 답변 · 문구 점검 완료', false],
    ['wrong greeting', { text: `다른 인사\n\n${BODY}` }, '현재 분야의 프로필에 설정한 첫 인사를 확인해 주세요.', true],
    ['body basis', {}, '질문 본문 반영 · 문구 점검 완료', false],
    ['preview basis', { basis: 'preview' }, '질문 미리보기 반영 · 문구 점검 완료', false],
    ['title basis', { basis: 'title' }, '제목 기준 초안 · 문구 점검 완료', false],
  ];
  for (const [name, change, review, attention] of cases) {
    const shown = panelActions({ ...open, ...change });
    assert.deepEqual([shown.review, shown.attention], [review, attention], name);
  }
});

test('copy and publish buttons', () => {
  const plan = { mode: 'specific', hits: [], text: DRAFT, opening: HI };
  const open = { text: DRAFT, plan, greeting: HI, generatedBody: DRAFT, basis: 'body', sourceReady: true, dir: '7',
    mode: 'dog', pendingScenes: 0 };
  const short = { plan: { ...plan, minimum: 400 } };
  const cases = [
    // name, change, copy disabled, publish hidden, publish disabled, label
    ['ready', {}, false, false, false, '게시하기'],
    ['blank editor', { text: '  ' }, true, true, false, '게시하기'],
    ['disabled editor', { disabled: true }, true, true, false, '게시하기'],
    ['body unread', { sourceReady: false }, false, true, false, '게시하기'],
    ['closed question', { closed: true }, false, true, false, '게시하기'],
    ['no directory', { dir: '' }, false, true, false, '게시하기'],
    ['short automatic text', short, true, false, true, '게시하기'],
    ['short but edited', { ...short, edited: true }, false, false, false, '게시하기'],
    ['publishing', { busy: true }, false, false, true, '게시 진행 중'],
    ['job reading', { readingJob: true }, false, false, true, '게시하기'],
    ['scene pending', { pendingScenes: 1 }, false, false, true, '영상 읽는 중…'],
    ['prior attempt', { priorAttempt: 2 }, false, false, false, '미등록 확인 후 다시 게시'],
    ['medical wording', { text: `${DRAFT} 진통제를 먹이세요.` }, false, false, true, '게시하기'],
    ['asks for more', { text: `${DRAFT} 사진 올려 주세요.` }, false, false, true, '게시하기'],
    ['legal wording in jobs', { mode: 'jobs', text: `${DRAFT} 명백히 불법입니다.` }, false, false, true, '게시하기'],
  ];
  for (const [name, change, copyDisabled, hidden, disabled, label] of cases) {
    const shown = panelActions({ ...open, ...change });
    assert.deepEqual([shown.copyDisabled, shown.publishHidden, shown.publishDisabled, shown.publishLabel],
      [copyDisabled, hidden, disabled, label], name);
  }
});
