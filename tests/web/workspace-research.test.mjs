// The workspace's research and job-reading steps against a loopback HTTP
// server that answers "research", "job-reading" and "vision-status" the way
// the program does: which replies become the item's plan, and which late
// replies are dropped because the question or its inputs moved on.
// These steps touch no element, so the page is reduced to an empty document.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';

const replies = new Map();   // path -> {status, body, wait (a promise to await first)}
const received = [];         // {path, body}
let server;
let base;

before(async () => {
  server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const path = new URL(req.url, 'http://x').pathname.replace(/^\/prefix\//, '');
    const text = Buffer.concat(chunks).toString('utf8');
    received.push({ path, body: text ? JSON.parse(text) : null });
    const reply = replies.get(path) ?? { status: 404, body: { message: '없는 주소예요.' } };
    await reply.wait;
    res.writeHead(reply.status ?? 200, { 'Content-Type': 'application/json; charset=utf-8' });
    res.end(`${JSON.stringify(reply.body)}\n`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}/prefix/`;
  const realFetch = globalThis.fetch;
  // The page's requests are relative to the page's own address.
  globalThis.fetch = (path, init) => realFetch(new URL(path, base), init);
  globalThis.document = { getElementById: () => null };
});
after(() => server?.close());

const workspace = async () => (await import('../../web/editor.js')).answerWorkspace(null);
const { greetings } = await import('../../web/brand-intro.js');
const { texts } = await import('../../web/workspace-rules.js');
const { jobIntro } = await import('../../web/workspace-parts.js');

let serial = 700;
function walkQuestion() {
  serial += 1;
  return {
    item: {
      id: String(serial), link: `https://kin.naver.com/qna/detail.naver?dirId=70109&docId=${serial}`,
      title: '강아지가 산책할 때 줄을 너무 당겨요', groups: new Set(['behavior']),
    },
    data: { text: '산책 중 줄 당김', body: '3살 푸들인데 산책만 나가면 줄을 계속 당겨요. 어떻게 훈련해야 할까요?', videos: [] },
  };
}
const onWalks = '산책할 때 줄이 팽팽해지면 멈춰 서고, 느슨해지면 다시 걸어 보세요. 옆에서 걸을 때 간식을 주면 좋아요.';
const gate = () => {
  let open;
  const wait = new Promise((resolve) => { open = resolve; });
  return { wait, open };
};
const signal = () => new AbortController().signal;

test('research: an answer on the subject becomes the draft, anything else keeps the held plan with its note', async () => {
  const ws = await workspace();
  const cases = [
    // reply, expected text after the greeting (null: none), note
    [{ status: 200, body: { text: onWalks, links: [['자료', 'https://example.org/walk']], status: '자료를 찾았어요.' } },
      onWalks, '자료를 찾았어요.'],
    [{ status: 200, body: { text: '사료는 하루 두 번 나누어 주고 물그릇은 자주 씻어 주세요. 계절마다 양을 조절해요.', status: '자료를 찾았어요.' } },
      null, texts.checkWording],
    [{ status: 200, body: { status: '맞는 자료를 찾지 못했어요.' } }, null, '맞는 자료를 찾지 못했어요.'],
    [{ status: 503, body: { message: '잠시 후 다시 시도해 주세요.' } }, null, texts.researchOffline],
    [undefined, null, texts.researchOffline],
  ];
  for (const [reply, answer, note] of cases) {
    if (reply) replies.set('research', reply);
    else replies.delete('research');
    const { item, data } = walkQuestion();
    const result = await ws.ensureResearch(item, data, signal());
    assert.equal(item.generatedDraft, result, JSON.stringify(reply));
    assert.equal(result.researched, true);
    assert.equal(result.note, note, JSON.stringify(reply));
    if (answer) {
      assert.equal(result.text, `${result.opening}\n\n${answer}`);
      assert.deepEqual(result.originalLinks, [['자료', 'https://example.org/walk']]);
    } else {
      assert.deepEqual([result.text, result.retryable], ['', true], JSON.stringify(reply));
    }
  }
  const sent = received.filter((entry) => entry.path === 'research').at(-1).body;
  assert.deepEqual(sent, { mode: 'dog', title: '강아지가 산책할 때 줄을 너무 당겨요',
    body: '3살 푸들인데 산책만 나가면 줄을 계속 당겨요. 어떻게 훈련해야 할까요?' });
  replies.delete('research');
});

test('research: a composed draft is not researched, and a researched one only with force', async () => {
  const ws = await workspace();
  const before = received.length;
  const item = { id: '790', link: 'https://kin.naver.com/qna/detail.naver?dirId=1&docId=790', title: '강아지 패딩 사이즈 어떻게 골라야 하나요', groups: new Set(['cloth']) };
  const data = { text: '', body: '5kg 말티즈인데 가슴둘레가 42cm예요. 겨울 패딩 사이즈를 어떻게 골라야 할까요?', videos: [] };
  assert.equal(await ws.ensureResearch(item, data, signal()), undefined);
  assert.ok(item.generatedDraft.text.startsWith(greetings.fitting));

  replies.set('research', { status: 200, body: { text: onWalks, status: '자료를 찾았어요.' } });
  const walk = walkQuestion();
  const first = await ws.ensureResearch(walk.item, walk.data, signal());
  assert.ok(first.text);
  assert.equal(await ws.ensureResearch(walk.item, walk.data, signal()), undefined);
  const forced = await ws.ensureResearch(walk.item, walk.data, signal(), true);
  assert.ok(forced.text);
  assert.equal(received.slice(before).filter((entry) => entry.path === 'research').length, 2);
  replies.delete('research');
});

test('research: late replies are dropped when a newer request, a cancel or a field switch came first', async () => {
  const ws = await workspace();

  // Two requests for one item: the older reply arrives last and is dropped.
  const older = gate();
  replies.set('research', { status: 200, body: { text: onWalks, status: '첫 번째' }, wait: older.wait });
  const { item, data } = walkQuestion();
  const first = ws.ensureResearch(item, data, signal(), true);
  await new Promise((resolve) => setTimeout(resolve, 50));
  replies.set('research', { status: 200, body: { status: '두 번째' } });
  const second = await ws.ensureResearch(item, data, signal(), true);
  older.open();
  assert.equal(await first, undefined);
  assert.equal(second.note, '두 번째');
  assert.equal(item.generatedDraft, second);

  // A cancelled request leaves the plan as it was.
  const cancelled = walkQuestion();
  const controller = new AbortController();
  const held = gate();
  replies.set('research', { status: 200, body: { text: onWalks }, wait: held.wait });
  const pending = ws.ensureResearch(cancelled.item, cancelled.data, controller.signal);
  await new Promise((resolve) => setTimeout(resolve, 50));
  const plan = cancelled.item.generatedDraft;
  controller.abort();
  held.open();
  assert.equal(await pending, undefined);
  assert.equal(cancelled.item.generatedDraft, plan);

  // A field switch while research runs drops its reply.
  const switched = walkQuestion();
  const slow = gate();
  replies.set('research', { status: 200, body: { text: onWalks }, wait: slow.wait });
  const running = ws.ensureResearch(switched.item, switched.data, signal());
  await new Promise((resolve) => setTimeout(resolve, 50));
  const kept = switched.item.generatedDraft;
  ws.setMode('jobs');
  slow.open();
  assert.equal(await running, undefined);
  assert.equal(switched.item.generatedDraft, kept);
  replies.delete('research');
});

test('job meaning check: needs a ready model; an accepted reading replaces the draft, a failed one withholds it', async () => {
  const ws = await workspace();
  ws.setMode('jobs');
  const question = (id) => ({
    item: { id, link: `https://kin.naver.com/qna/detail.naver?dirId=3&docId=${id}`, title: '물류센터 첫 출근 준비물', groups: new Set(['finding']) },
    data: { text: '', body: '다음 주에 물류센터로 첫 출근해요. 무엇을 챙겨 가야 할까요?', videos: [] },
  });
  const answer = '물류센터 첫 출근에는 안전화와 편한 옷을 챙기고, 쉬는 시간과 식사 방법을 미리 물어보세요.';
  const cases = [
    // model status, job-reading reply, expected text after the greeting, note, meaningChecked
    [{ ready: false }, { status: 200, body: { need: '준비물', text: answer } }, 'unchanged', undefined, undefined],
    [{ ready: true }, { status: 200, body: { need: '첫 출근 준비물', text: answer } }, answer, '', true],
    [{ ready: true }, { status: 200, body: { text: '' } }, '', texts.meaningWithheld, true],
    [{ ready: true }, { status: 503, body: { message: '질문 맥락을 확인하지 못했어요.' } }, '', texts.meaningWithheld, false],
  ];
  let id = 800;
  for (const [status, reply, expected, note, checked] of cases) {
    replies.set('vision-status', { status: 200, body: { online: true, ...status } });
    replies.set('job-reading', reply);
    const { item, data } = question(String(id += 1));
    const result = await ws.checkJobMeaning(item, data, signal());
    if (expected === 'unchanged') {
      assert.equal(result, undefined);
      continue;
    }
    assert.equal(item.generatedDraft, result);
    assert.equal(result.text, expected && `${jobIntro}\n\n${expected}`);
    assert.deepEqual([result.note, result.meaningChecked, result.voiced, result.minimum], [note, checked, true, 0]);
    if (expected) assert.equal(result.intent.gist, '첫 출근 준비물');
  }
  const sent = received.filter((entry) => entry.path === 'job-reading').at(-1).body;
  assert.deepEqual(Object.keys(sent).sort(), ['body', 'guide', 'title']);
  assert.equal(sent.body, '다음 주에 물류센터로 첫 출근해요. 무엇을 챙겨 가야 할까요?');

  // Not in the dog field.
  ws.setMode('dog');
  const { item, data } = question('899');
  assert.equal(await ws.checkJobMeaning(item, data, signal()), undefined);
  replies.delete('vision-status');
  replies.delete('job-reading');
});

test('row labels from the question cache and the item plan', async () => {
  const ws = await workspace();
  ws.setMode('dog');
  const { getQuestion } = await import('../../web/question-data.js');
  const link = (id) => `https://kin.naver.com/qna/detail.naver?dirId=1&docId=${id}`;
  const bodies = {
    903: ['강아지 패딩 사이즈 어떻게 골라야 하나요', '5kg 말티즈인데 가슴둘레가 42cm예요. 겨울 패딩 사이즈를 어떻게 골라야 할까요?'],
    904: ['강아지가 산책할 때 줄을 너무 당겨요', '3살 푸들인데 산책만 나가면 줄을 계속 당겨요. 어떻게 훈련해야 할까요?'],
  };
  for (const [id, [title, body]] of Object.entries(bodies)) {
    replies.set('summary', { status: 200, body: { text: title, body } });
    await getQuestion(link(id), title, signal());
  }
  replies.delete('summary');
  const item = (id, extra = {}) => ({ id, link: link(id), title: bodies[id]?.[0] ?? '제목', groups: new Set(['cloth']), ...extra });
  const cases = [
    [item('901', { answerable: false }), '마감'],
    [item('902'), '본문 확인 전'],
    [item('903'), '초안 준비'],
    [item('904'), '검토 필요'],
    [item('903', { answerable: false }), '마감'],
  ];
  for (const [question, label] of cases) assert.equal(ws.prepareRow(question), label, question.id);
  const ready = item('903');
  ws.prepareRow(ready);
  assert.ok(ready.generatedDraft.text.startsWith(greetings.fitting), 'a cached body builds the plan');
});
