// publishSelected: the JSON-lines stream read across chunk borders, refused
// requests, and streams that end before a final event.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { publishSelected, publishTexts } from '../../web/publish.js';

const encoder = new TextEncoder();

// A fetch stand-in whose reply body arrives in the given byte chunks; a
// chunk `Error` breaks the stream there.
function replying(status, chunks, seen = []) {
  return async (url, init) => {
    seen.push({ url, init });
    let next = 0;
    const body = new ReadableStream({
      pull(controller) {
        const chunk = chunks[next++];
        if (chunk === undefined) controller.close();
        else if (chunk instanceof Error) controller.error(chunk);
        else controller.enqueue(chunk);
      },
    });
    return new Response(body, { status });
  };
}

const bytes = (text) => encoder.encode(text);
// Splits the text's bytes at every `size` bytes, cutting through characters.
function chunked(text, size) {
  const all = bytes(text);
  const out = [];
  for (let i = 0; i < all.length; i += size) out.push(all.slice(i, i + size));
  return out;
}

const working = { state: 'working', message: '분야 전용 네이버 창에서 로그인 아이디를 확인하고 있어요.' };
const committing = { state: 'committing', message: '본문과 계정을 확인했어요.' };
const posted = { state: 'posted', message: '네이버 답변 등록 완료 · 목록에서 숨겼어요.' };
const uncertain = { state: 'uncertain', message: '등록 결과를 확인하지 못했어요.', retry: 2 };
const stream = (...events) => events.map((e) => JSON.stringify(e) + '\n').join('');

test('events are reported whole whatever the chunk borders', async () => {
  const text = stream(working, committing, posted);
  for (const size of [1, 2, 3, 5, 7, 64, 4096]) {
    const seen = [];
    const last = await publishSelected({ id: '1' }, (e) => seen.push(e), { fetch: replying(200, chunked(text, size)) });
    assert.deepEqual(seen, [working, committing, posted], `chunks of ${size}`);
    assert.deepEqual(last, posted);
  }
});

test('the payload is posted as JSON to the relative publish route', async () => {
  const calls = [];
  const payload = { id: '1', dir: '2', mode: 'dog', account: 'a', postedAt: 5, text: '답변', retry: 0 };
  await publishSelected(payload, () => {}, { fetch: replying(200, [bytes(stream(posted))], calls) });
  assert.equal(calls[0].url, 'publish');
  assert.equal(calls[0].init.method, 'POST');
  assert.equal(calls[0].init.headers['Content-Type'], 'application/json');
  assert.deepEqual(JSON.parse(calls[0].init.body), payload);
});

test('stream endings', async (t) => {
  const cases = [
    { name: 'last line without a line feed', body: [bytes(stream(working) + JSON.stringify(uncertain))], last: uncertain },
    { name: 'blank lines between events', body: [bytes('\n' + stream(working) + '\n\n' + stream(posted) + '\n')], last: posted },
    { name: 'ends after a working event', body: [bytes(stream(working, committing))], cut: true },
    { name: 'ends with nothing', body: [], cut: true },
    { name: 'breaks after committing', body: [bytes(stream(working, committing)), new TypeError('network error')], cut: true },
    { name: 'breaks after the final event', body: [bytes(stream(committing, posted)), new TypeError('network error')], last: posted },
    { name: 'half a line at the end', body: [bytes(stream(committing) + '{"state":"pos')], cut: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const seen = [];
      const run = publishSelected({}, (e) => seen.push(e), { fetch: replying(200, c.body) });
      if (c.cut) await assert.rejects(run, { message: publishTexts.cut });
      else assert.deepEqual(await run, c.last);
    });
  }
});

test('a refused request reports and returns an error event', async () => {
  const cases = [
    { status: 409, body: '{"message":"선택한 다른 답변을 게시 중이에요. 끝난 후 다시 눌러 주세요."}\n',
      message: '선택한 다른 답변을 게시 중이에요. 끝난 후 다시 눌러 주세요.' },
    { status: 400, body: '{"message":"질문 번호와 게시할 답변을 확인해 주세요."}', message: '질문 번호와 게시할 답변을 확인해 주세요.' },
    { status: 403, body: 'Forbidden', message: publishTexts.failed },
    { status: 500, body: '{"message":5}', message: publishTexts.failed },
  ];
  for (const c of cases) {
    const seen = [];
    const last = await publishSelected({}, (e) => seen.push(e), { fetch: replying(c.status, [bytes(c.body)]) });
    assert.deepEqual(last, { state: 'error', message: c.message }, String(c.status));
    assert.deepEqual(seen, [last]);
  }
});
