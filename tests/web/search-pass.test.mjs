// Search pass rules: merging replies into rows, ranking, the 48-hour window
// and its expiry moment, refresh passes, and the batch runner's limits.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  createPass, mergeReply, pruneExpired, shownRows, runBatch, SearchError, numberJobs, pageKey,
  emptyState, batchStatus, failureText, disconnectedError, orderedGroups,
} from '../../web/search-pass.js';
import { plan, recentWindowMs } from '../../web/topics.js';

const now = Date.UTC(2026, 11, 15, 3, 0, 0);
const minute = 60 * 1000;
const hour = 60 * minute;
const allDog = ['cloth', 'health', 'behavior', 'shop'];
const allJobs = ['finding', 'lodging', 'wages', 'terms'];

function question(id, title, extra = {}) {
  return {
    id: String(id),
    title,
    link: `https://kin.naver.com/qna/detail.naver?dirId=1&docId=${id}`,
    excerpt: `${title} 미리보기`,
    date: '12.15 11:00',
    postedAt: now - hour,
    ...extra,
  };
}

function dogPass(extra = {}) {
  return createPass({ mode: 'dog', selected: allDog, query: '', sort: 'date', jobs: [], ...extra });
}

const everyone = { ready: true, has: () => false };
const ids = (rows) => rows.map((row) => row.id);

test('a question returned by two expressions becomes one row with both tags at the better rank', () => {
  const pass = dogPass();
  const cloth = { query: '강아지 옷', groups: ['cloth'], page: 1, order: 0 };
  const health = { query: '반려견 건강', groups: ['health'], page: 1, order: 1 };
  const shared = question(7, '강아지 옷 입히면 피부가 가려워요');
  mergeReply(pass, cloth, 1, { items: [question(1, '강아지 옷 a'), question(2, '강아지 옷 b'), question(3, '강아지 옷 c'), shared] }, now);
  mergeReply(pass, health, 1, { items: [question(4, '강아지 건강 a'), shared] }, now);
  assert.equal(pass.items.size, 5);
  const row = pass.items.get('7');
  assert.deepEqual([...row.groups], ['cloth', 'health']);
  assert.equal(row.rank, 1);
  assert.equal(row.order, 1);

  // an equal rank from an earlier expression takes its order
  const early = { query: '애견 행동', groups: ['behavior'], page: 1, order: 0 };
  mergeReply(pass, early, 1, { items: [question(9, '강아지 짖음'), shared] }, now);
  assert.equal(row.rank, 1);
  assert.equal(row.order, 0);
  assert.deepEqual([...row.groups], ['cloth', 'health', 'behavior']);
});

test('tags follow the tile order whatever order the replies came in', () => {
  assert.deepEqual(orderedGroups(new Set(['custom', 'shop', 'cloth', 'health'])), ['cloth', 'health', 'shop', 'custom']);
  assert.deepEqual(orderedGroups(new Set(['terms', 'finding', 'wages'])), ['finding', 'wages', 'terms']);
});

test('a later page ranks after the first page: rank is (page - 1) * 10 + position', () => {
  const pass = dogPass();
  const job = { query: '강아지 옷', groups: ['cloth'], page: 2, order: 0 };
  mergeReply(pass, job, 2, { items: [question(1, '강아지 옷 a'), question(2, '강아지 옷 b')] }, now);
  assert.deepEqual([...pass.items.values()].map((row) => row.rank), [10, 11]);
});

test('rows order by posting time with sort "date" and interleave the expressions by rank with "none"', () => {
  const a = { query: '강아지 옷', groups: ['cloth'], page: 1, order: 0 };
  const b = { query: '반려견 건강', groups: ['health'], page: 1, order: 1 };
  const replyA = { items: [
    question('a0', '강아지 옷 1', { postedAt: now - 5 * hour }),
    question('a1', '강아지 옷 2', { postedAt: now - 1 * hour }),
    question('a2', '강아지 옷 3', { postedAt: now - 3 * hour }),
  ] };
  const replyB = { items: [
    question('b0', '강아지 건강 1', { postedAt: now - 2 * hour }),
    question('b1', '강아지 건강 2', { postedAt: now - 4 * hour }),
    question('b2', '강아지 건강 3', { postedAt: now - 1 * hour }),
  ] };
  const cases = [
    ['date', ['a1', 'b2', 'b0', 'a2', 'b1', 'a0']],
    ['none', ['a0', 'b0', 'a1', 'b1', 'a2', 'b2']],
  ];
  for (const [sort, expected] of cases) {
    const pass = dogPass({ sort });
    mergeReply(pass, b, 1, replyB, now);
    mergeReply(pass, a, 1, replyA, now);
    assert.deepEqual(ids(shownRows(pass, everyone)), expected, sort);
  }
});

test('equal posting times fall back to rank, then plan order', () => {
  const pass = dogPass();
  const same = now - hour;
  mergeReply(pass, { query: 'q2', groups: ['cloth'], page: 1, order: 2 }, 1, { items: [question('x', '강아지 옷 x', { postedAt: same })] }, now);
  mergeReply(pass, { query: 'q1', groups: ['cloth'], page: 1, order: 1 }, 1, { items: [question('y', '강아지 옷 y', { postedAt: same })] }, now);
  mergeReply(pass, { query: 'q0', groups: ['cloth'], page: 1, order: 0 }, 1, {
    items: [question('z0', '강아지 옷 z0', { postedAt: 0 + now - 2 * hour }), question('z', '강아지 옷 z', { postedAt: same })],
  }, now);
  assert.deepEqual(ids(shownRows(pass, everyone)), ['y', 'x', 'z', 'z0']);
});

test('only questions of the last 48 hours that are not in the future are merged', () => {
  const cases = [
    ['one hour old', now - hour, true],
    ['one millisecond short of 48 hours', now - recentWindowMs + 1, true],
    ['exactly 48 hours', now - recentWindowMs, false],
    ['older', now - recentWindowMs - minute, false],
    ['in the future', now + minute, false],
    ['not a number', '1765767600000', false],
    ['missing', undefined, false],
    ['not finite', Infinity, false],
  ];
  for (const [name, postedAt, kept] of cases) {
    const pass = dogPass();
    mergeReply(pass, { query: '강아지 옷', groups: ['cloth'], page: 1, order: 0 }, 1, { items: [question(1, '강아지 옷', { postedAt })] }, now);
    assert.equal(pass.items.size, kept ? 1 : 0, name);
  }
});

test('dog field: which questions belong and with which groups', () => {
  const clothJob = { query: '강아지 옷', groups: ['cloth'], page: 1, order: 0 };
  const shopJob = { query: '애견샵', groups: ['shop'], page: 1, order: 3 };
  const customJob = { query: '강아지 겨울', groups: ['custom'], page: 1, order: 0 };
  const cases = [
    ['a dog question keeps the job group', clothJob, allDog, question(1, '강아지 옷 사이즈 질문이요'), ['cloth']],
    ['working in a pet shop is a jobs question', shopJob, allDog, question(2, '애견샵 알바 면접 후기'), null],
    ['a shop question about another pet', shopJob, allDog, question(3, '애견샵에서 고양이 사료 추천'), null],
    ['a jobs question without a dog word', clothJob, allDog, question(4, '노가다 일당 얼마 받나요'), null],
    ['a jobs question that names a dog stays', clothJob, allDog, question(5, '강아지 옷 가게 일당 얼마 받나요'), ['cloth']],
    ['a shop-job hit that is no shop question loses the shop group and is dropped', shopJob, allDog, question(6, '강아지 산책 거부'), null],
    ['a shop question gains the shop group', clothJob, allDog, question(7, '애견샵 첫 미용 예약 준비물 옷'), ['cloth', 'shop']],
    ['no shop group when shop is not selected', clothJob, ['cloth'], question(8, '애견샵 첫 미용 예약 준비물 옷'), ['cloth']],
    ['a direct search takes the topics whose pattern matches', customJob, allDog, question(9, '강아지 겨울 패딩 설사'), ['cloth', 'health']],
    ['only selected topics count for a direct search', customJob, ['health'], question(10, '강아지 겨울 패딩 설사'), ['health']],
    ['a direct search matching no topic is "custom"', customJob, allDog, question(11, '강아지 겨울 여행 추천'), ['custom']],
  ];
  for (const [name, job, selected, q, expected] of cases) {
    const pass = dogPass({ selected });
    mergeReply(pass, job, 1, { items: [q] }, now);
    const row = pass.items.get(q.id);
    assert.deepEqual(row ? [...row.groups] : null, expected, name);
  }
});

test('jobs field: groups come from the question and only selected ones count', () => {
  const job = { query: '노가다 일당', groups: ['wages'], page: 1, order: 0 };
  const cases = [
    [allJobs, question(1, '노가다 일당 얼마인가요'), ['wages']],
    [allJobs, question(2, '숙식 제공 노가다 일당 얼마'), ['lodging', 'wages']],
    [['lodging'], question(3, '숙식 제공 노가다 일당 얼마'), ['lodging']],
    [['terms'], question(4, '노가다 일당 얼마인가요'), null],
    [allJobs, question(5, '메이플 노가다 일당'), null],
    [allJobs, question(6, '강아지 옷 사이즈'), null],
  ];
  for (const [selected, q, expected] of cases) {
    const pass = createPass({ mode: 'jobs', selected, query: '', sort: 'date', jobs: [] });
    mergeReply(pass, job, 1, { items: [q] }, now);
    const row = pass.items.get(q.id);
    assert.deepEqual(row ? [...row.groups] : null, expected, q.title);
  }
});

test('a row already present is updated; a changed title or body forgets its cached question', () => {
  const pass = dogPass();
  const job = { query: '강아지 옷', groups: ['cloth'], page: 1, order: 0 };
  const forgotten = [];
  const forget = (link) => forgotten.push(link);
  mergeReply(pass, job, 1, { items: [question(1, '강아지 옷 질문', { authorText: '본문', answerable: true })] }, now, forget);
  mergeReply(pass, job, 1, { items: [question(1, '강아지 옷 질문', { authorText: '본문', answerable: true })] }, now, forget);
  assert.deepEqual(forgotten, []);
  mergeReply(pass, job, 1, { items: [question(1, '강아지 옷 질문', { authorText: '고친 본문', answerable: false, date: '12.15 10:00' })] }, now, forget);
  mergeReply(pass, job, 1, { items: [question(1, '강아지 옷 새 제목', { authorText: '고친 본문', answerable: false })] }, now, forget);
  assert.equal(forgotten.length, 2);
  const row = pass.items.get('1');
  assert.equal(row.title, '강아지 옷 새 제목');
  assert.equal(row.authorText, '고친 본문');
  assert.equal(row.answerable, false);
});

test('"more" queues the next page once; page 1000 never queues page 1001', () => {
  const cases = [
    ['next page queued', 1, true, [], ['강아지 옷|2']],
    ['no more', 1, false, [], []],
    ['last page', 1000, true, [], []],
    ['page 999 queues 1000', 999, true, [], ['강아지 옷|1000']],
    ['already answered', 1, true, [pageKey('강아지 옷', 2)], []],
  ];
  for (const [name, page, more, seen, expected] of cases) {
    const pass = dogPass();
    for (const key of seen) pass.seenPages.add(key);
    const job = { query: '강아지 옷', groups: ['cloth'], page, order: 4 };
    mergeReply(pass, job, page, { items: [], more }, now);
    mergeReply(pass, job, page, { items: [], more }, now);
    assert.deepEqual(pass.queue.map((j) => pageKey(j.query, j.page)), expected, name);
    for (const queued of pass.queue) assert.equal(queued.order, 4, 'a further page keeps its job order');
    assert.ok(pass.seenPages.has(pageKey('강아지 옷', page)));
  }
});

test('unverified counts add up over the pass and show in the status', () => {
  const pass = dogPass();
  const job = { query: '강아지 옷', groups: ['cloth'], page: 1, order: 0 };
  mergeReply(pass, job, 1, { items: [], unverified: 2 }, now);
  mergeReply(pass, job, 1, { items: [] }, now);
  assert.equal(pass.unverified, 2);
  pass.last = '오후 12:05';
  assert.equal(batchStatus(pass), '검색 완료 · 마지막 조회 오후 12:05 · 작성 시각 미확인 결과 제외');
  pass.failures.push({ job, error: 'x' });
  pass.unverified = 0;
  assert.equal(batchStatus(pass), '일부 검색 미완료 · 마지막 조회 오후 12:05');
  pass.stopped = true;
  assert.equal(batchStatus(pass), '검색 중지 · 마지막 조회 오후 12:05');
});

test('the expiry timer fires 1 ms after the oldest row reaches 48 hours, and then the row is gone', () => {
  const pass = dogPass();
  const job = { query: '강아지 옷', groups: ['cloth'], page: 1, order: 0 };
  const almost = recentWindowMs - minute; // 47 h 59 min old
  mergeReply(pass, job, 1, { items: [
    question(1, '강아지 옷 오래된', { postedAt: now - almost }),
    question(2, '강아지 옷 새것', { postedAt: now - hour }),
  ] }, now);
  const delay = pruneExpired(pass, now);
  assert.equal(delay, minute + 1);
  assert.equal(pass.items.size, 2);
  assert.equal(pruneExpired(pass, now + minute - 1), 2);
  assert.equal(pass.items.size, 2);
  const after = pruneExpired(pass, now + delay);
  assert.deepEqual([...pass.items.keys()], ['2']);
  assert.equal(after, recentWindowMs - hour - minute);
  pass.items.clear();
  assert.equal(pruneExpired(pass, now), null);
});

test('rows wait for the completion marks and leave out completed ones', () => {
  const pass = dogPass();
  mergeReply(pass, { query: '강아지 옷', groups: ['cloth'], page: 1, order: 0 }, 1, {
    items: [question(1, '강아지 옷 a'), question(2, '강아지 옷 b')],
  }, now);
  assert.deepEqual(shownRows(pass, { ready: false, has: () => false }), []);
  assert.deepEqual(ids(shownRows(pass, { ready: true, has: (id) => id === '1' })), ['2']);
  assert.deepEqual(shownRows(null, everyone), []);
});

test('a refresh pass sends the first six planned jobs first and keeps the rows found so far', () => {
  const jobs = numberJobs(plan(allDog, ''));
  const old = createPass({ mode: 'dog', selected: allDog, query: '', sort: 'date', jobs });
  old.queue.splice(0, 12);
  old.queue.unshift({ query: '강아지 옷', groups: ['cloth'], page: 2, order: 0 });
  mergeReply(old, jobs[0], 1, { items: [question(1, '강아지 옷 a')] }, now);
  old.last = '오전 11:50';
  const fresh = createPass({ mode: 'dog', selected: allDog, query: '', sort: 'date', jobs, previous: old, refresh: true });
  assert.equal(fresh.refresh, true);
  assert.equal(fresh.refreshCount, 6);
  assert.deepEqual(fresh.queue.slice(0, 6), jobs.slice(0, 6));
  assert.deepEqual(fresh.queue.slice(6), old.queue.filter((job) => job.order >= 6 || job.page > 1));
  assert.equal(fresh.queue.length, 6 + old.queue.length);
  assert.ok(fresh.items.has('1'));
  assert.notEqual(fresh.items, old.items);
  assert.equal(fresh.last, '오전 11:50');
  assert.ok(fresh.seenPages.has(pageKey('강아지 옷', 1)));

  const plain = createPass({ mode: 'dog', selected: allDog, query: '', sort: 'date', jobs, previous: old });
  assert.equal(plain.items.size, 0);
  assert.equal(plain.queue.length, 78);
});

test('the empty state says what the pass is doing', () => {
  const pass = dogPass({ jobs: [{ query: 'q', groups: ['cloth'], page: 1, order: 0 }] });
  const cases = [
    [{ busy: true }, true, '질문을 찾고 있어요', '도착한 질문부터 차례로 보여드려요.'],
    [{ failures: [{}] }, true, '검색을 마치지 못했어요', '위 안내에서 다시 시도하거나 네이버 검색을 열어 보세요.'],
    [{ stopped: true }, true, '검색을 멈췄어요', '질문 더 찾기로 다른 표현과 다음 결과를 확인할 수 있어요.'],
    [{}, false, '완료 기록 확인 중', '질문 더 찾기로 다른 표현과 다음 결과를 확인할 수 있어요.'],
    [{ queue: [] }, true, '최근 48시간 동안 표시할 미완료 질문이 없어요', '검색어를 줄이거나 다른 주제를 선택해 보세요.'],
  ];
  for (const [change, ready, title, hint] of cases) {
    assert.deepEqual(emptyState({ ...pass, ...change }, ready), { title, hint });
  }
  assert.equal(failureText([{ error: '네이버가 막았어요.' }, { error: '다른 것' }]), '네이버가 막았어요. (2개 검색 미완료)');
});

// ---- the batch runner ----

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

/** A post function whose replies the test releases one by one. */
function controlledPost() {
  const calls = [];
  let inFlight = 0;
  let peak = 0;
  const post = (job, signal) => {
    const d = deferred();
    inFlight += 1;
    peak = Math.max(peak, inFlight);
    const call = { job, ...d };
    calls.push(call);
    signal.addEventListener('abort', () => d.reject(new DOMException('aborted', 'AbortError')));
    return d.promise.finally(() => { inFlight -= 1; });
  };
  return { post, calls, peak: () => peak };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
const sixJobs = () => Array.from({ length: 6 }, (_, i) => ({ query: `q${i}`, groups: ['cloth'], page: 1, order: i }));

test('a batch runs two requests at a time and answers every job', async () => {
  const { post, calls, peak } = controlledPost();
  const replies = [];
  const run = runBatch(sixJobs(), {
    post, signal: new AbortController().signal, current: () => true, pauseMs: 0,
    onReply: (job) => replies.push(job.query), onFailure: () => assert.fail('no failure expected'),
  });
  while (replies.length < 6) {
    await tick();
    const open = calls.filter((c) => !c.done);
    assert.ok(open.length <= 2);
    if (open.length) {
      open[open.length - 1].done = true;
      open[open.length - 1].resolve({ items: [] });
    }
  }
  const result = await run;
  assert.equal(peak(), 2);
  assert.equal(result.answered, 6);
  assert.deepEqual(result.unfinished, []);
  assert.deepEqual(calls.map((c) => c.job.query).sort(), ['q0', 'q1', 'q2', 'q3', 'q4', 'q5']);
});

test('a refusing site halts the batch; the jobs never sent go back to the queue', async () => {
  const { post, calls } = controlledPost();
  const failures = [];
  const run = runBatch(sixJobs(), {
    post, signal: new AbortController().signal, current: () => true, pauseMs: 0,
    onReply: () => {}, onFailure: (job, message, halts) => failures.push([job.query, message, halts]),
  });
  await tick();
  calls[0].reject(new SearchError('네이버가 지금 자동 조회를 제한하고 있어요.', 429));
  await tick();
  calls[1].resolve({ items: [] });
  const result = await run;
  assert.equal(calls.length, 2, 'nothing is sent after the refusal');
  assert.deepEqual(failures, [['q0', '네이버가 지금 자동 조회를 제한하고 있어요.', true]]);
  assert.equal(result.halted, true);
  assert.equal(result.answered, 1);
  assert.deepEqual(result.unfinished.map((j) => j.query), ['q2', 'q3', 'q4', 'q5']);
});

test('errors that do not halt are listed and the other jobs go on', async () => {
  const cases = [
    [new SearchError('검색어와 검색 조건을 확인해 주세요.', 400), '검색어와 검색 조건을 확인해 주세요.', false],
    [new TypeError('Failed to fetch'), disconnectedError, false],
  ];
  for (const [error, message, halts] of cases) {
    const failures = [];
    let n = 0;
    const result = await runBatch(sixJobs(), {
      post: async () => { n += 1; if (n === 1) throw error; return { items: [] }; },
      signal: new AbortController().signal, current: () => true, pauseMs: 0,
      onReply: () => {}, onFailure: (job, text, halt) => failures.push([job.query, text, halt]),
    });
    assert.deepEqual(failures, [['q0', message, halts]]);
    assert.equal(result.answered, 5);
    assert.deepEqual(result.unfinished, []);
  }
});

test('a cancelled batch is no failure: the jobs in flight and the ones not sent return', async () => {
  const { post, calls } = controlledPost();
  const controller = new AbortController();
  const failures = [];
  const run = runBatch(sixJobs(), {
    post, signal: controller.signal, current: () => true, pauseMs: 0,
    onReply: () => {}, onFailure: (job) => failures.push(job.query),
  });
  await tick();
  calls[0].resolve({ items: [] });
  await tick();
  await tick();
  controller.abort();
  const result = await run;
  assert.deepEqual(failures, []);
  assert.equal(result.answered, 1);
  assert.deepEqual(result.unfinished.map((j) => j.query), ['q1', 'q2', 'q3', 'q4', 'q5']);
});

test('replies for a pass that is no longer current are not merged', async () => {
  let current = true;
  const merged = [];
  const result = await runBatch(sixJobs().slice(0, 2), {
    post: async () => { current = false; return { items: [] }; },
    signal: new AbortController().signal, current: () => current, pauseMs: 0,
    onReply: (job) => merged.push(job), onFailure: () => {},
  });
  assert.deepEqual(merged, []);
  assert.equal(result.unfinished.length, 2);
});

test('a worker pauses between two of its requests', async () => {
  const sent = [];
  const started = Date.now();
  await runBatch(sixJobs().slice(0, 4), {
    post: async (job) => { sent.push([job.query, Date.now() - started]); return { items: [] }; },
    signal: new AbortController().signal, current: () => true, pauseMs: 40,
    onReply: () => {}, onFailure: () => {},
  });
  const times = Object.fromEntries(sent);
  assert.ok(times.q2 - times.q0 >= 39 && times.q3 - times.q1 >= 39, JSON.stringify(sent));
});
