// Search passes and the result list in real Chromium against the real
// program, which reads the fake question site: batches of six with at most
// two requests in flight, merging and ordering, the 48-hour expiry, the
// failure notice with retry, stopping, the field switch and completion marks.
//
//   node --test tests/browser/search-list.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { startFakeSite, openApp, launchChromium } from './harness.mjs';
import { plan } from '../../web/topics.js';

const allDog = ['cloth', 'health', 'behavior', 'shop'];
const dogPlan = plan(allDog, '').map((job) => job.query);
const jobsPlan = plan(['finding', 'lodging', 'wages', 'terms'], '', 'jobs').map((job) => job.query);

// Questions of the fake site: id -> {title, ageMinutes, contents}.
const questions = {
  501: { title: '강아지 옷 사이즈 S와 M 중 뭐가 맞을까요', ageMinutes: 30, contents: '<p>말티즈 3kg이에요. 옷 사이즈는 S와 M 중 뭐가 맞을까요?</p>' },
  502: { title: '강아지 패딩 추천해 주세요', ageMinutes: 90, contents: '<p>겨울 산책용 패딩을 찾아요.</p>' },
  503: { title: '반려견 구토를 계속해요', ageMinutes: 10, contents: '<p>아침부터 노란 토를 세 번 했어요. 병원에 가야 할까요?</p>' },
  504: { title: '강아지 설사 병원 가야 하나요', ageMinutes: 200, contents: '<p>어제부터 묽은 변을 봐요.</p>' },
  505: { title: '강아지 짖음 고치는 법', ageMinutes: 60, contents: '<p>택배 소리에 계속 짖어요.</p>' },
  601: { title: '평택 숙식 제공 일자리 어디서 구하나요', ageMinutes: 20, contents: '<p>평택에서 숙식 제공되는 일자리를 찾고 있어요.</p>' },
};
const item = (id) => ({ id, dirId: 1, title: questions[id].title, excerpt: `${questions[id].title} 미리보기`, date: '2026.12.15.' });

// "강아지 옷" lists 502, 501; "반려견 건강" lists 501 first, then 503, 504; "애견 행동" lists 505.
const baseScenario = {
  delayMs: 60,
  lists: [
    { query: '강아지 옷', items: [item(502), item(501)] },
    { query: '반려견 건강', items: [item(501), item(503), item(504)] },
    { query: '애견 행동', items: [item(505)] },
    { query: '일자리 어디서', items: [{ ...item(601), excerpt: '답변: 인력사무소에 가 보세요' }] },
  ],
  questions,
};

let site;
let browser;
before(async () => {
  browser = await launchChromium();
  site = await startFakeSite(baseScenario);
});
after(async () => {
  await browser?.close();
  site?.close();
});

/** Opens the app and records the page's own search requests: body, start and end. */
async function openList(options = {}) {
  const searches = [];
  let inFlight = 0;
  let peak = 0;
  const app = await openApp({
    site,
    browser,
    ...options,
    async beforeLoad(page, context) {
      page.on('request', (request) => {
        if (!request.url().endsWith('/search')) return;
        inFlight += 1;
        peak = Math.max(peak, inFlight);
        searches.push({ request, body: request.postDataJSON(), done: false });
      });
      const settle = (request) => {
        const entry = searches.find((s) => s.request === request);
        if (!entry || entry.done) return;
        entry.done = true;
        inFlight -= 1;
      };
      page.on('requestfinished', settle);
      page.on('requestfailed', settle);
      await options.beforeLoad?.(page, context);
    },
  });
  app.searches = searches;
  app.peak = () => peak;
  return app;
}

const statusIs = (page, pattern) =>
  page.waitForFunction((source) => new RegExp(source).test(document.getElementById('status').textContent),
    pattern.source, { timeout: 20000 });
const rowIds = (page) => page.$$eval('#list .record', (rows) => rows.map((row) => row.dataset.doc));
const rowTags = (page, id) => page.$$eval(`#list .record[data-doc="${id}"] .tag`, (tags) => tags.map((t) => t.textContent));

test('a pass sends the plan in batches of six, two at a time, and merges one question found twice', async () => {
  site.load(baseScenario);
  const app = await openList();
  const { page } = app;
  try {
    await statusIs(page, /^검색 완료/);
    assert.deepEqual(app.searches.map((s) => s.body.query), dogPlan.slice(0, 6));
    assert.ok(app.searches.every((s) => s.body.page === 1 && s.body.sort === 'date'));
    assert.equal(app.peak(), 2, 'never more than two searches in flight, and two at once');

    // 501 came from "강아지 옷" (position 1) and "반려견 건강" (position 0): one row, both tags.
    assert.deepEqual((await rowIds(page)).sort(), ['501', '502', '503', '504', '505']);
    assert.deepEqual(await rowTags(page, '501'), ['옷 · 패션', '질병 · 건강']);
    assert.equal(await page.textContent('#count'), '5');
    assert.equal(await page.textContent('#list .record[data-doc="501"] .record-excerpt'),
      '강아지 옷 사이즈 S와 M 중 뭐가 맞을까요 미리보기', 'a dog row shows the site\'s excerpt');
    // newest first with the sort "date"
    assert.deepEqual(await rowIds(page), ['503', '501', '505', '502', '504']);
    assert.equal(await page.isVisible('#more'), true);

    // relevance: rank 0 of each expression first, in plan order, then rank 1 …
    await page.selectOption('#sort', 'none');
    await statusIs(page, /^검색 완료/);
    assert.deepEqual(await rowIds(page), ['502', '501', '505', '503', '504']);

    // "질문 더 찾기" sends the next six of the plan
    const sent = app.searches.length;
    await page.click('#more');
    await statusIs(page, /^검색 완료/);
    assert.deepEqual(app.searches.slice(sent).map((s) => s.body.query), dogPlan.slice(6, 12));
    assert.equal(app.peak(), 2);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a row reaching 48 hours leaves the list by itself, without a new search', async () => {
  site.load({
    ...baseScenario,
    questions: { ...questions, 502: { ...questions[502], ageMinutes: 48 * 60 - 1 } },
  });
  const app = await openList({ beforeLoad: (page) => page.clock.install() });
  const { page } = app;
  try {
    await statusIs(page, /^검색 완료/);
    assert.ok((await rowIds(page)).includes('502'), 'a question 47 h 59 min old is listed');
    const sent = app.searches.length;
    await page.clock.runFor(30 * 1000);
    assert.ok((await rowIds(page)).includes('502'), 'still listed half a minute later');
    await page.clock.runFor(31 * 1000);
    assert.deepEqual((await rowIds(page)).sort(), ['501', '503', '504', '505']);
    assert.equal(await page.textContent('#count'), '4');
    assert.equal(app.searches.length, sent, 'no search was needed');
  } finally {
    await app.close();
  }
});

test('a refusing site stops the batch: notice with message, count, retry and site link; the retry resumes', async () => {
  site.load({
    ...baseScenario,
    lists: [{ query: '강아지 옷', status: 429, items: [] }, ...baseScenario.lists.slice(1)],
  });
  const app = await openList();
  const { page } = app;
  try {
    await statusIs(page, /^일부 검색 미완료/);
    assert.equal(await page.isVisible('#notice'), true);
    assert.equal(await page.textContent('#notice span'),
      '네이버가 지금 자동 조회를 제한하고 있어요. 잠시 후 다시 시도하거나 네이버에서 직접 확인해 주세요. (1개 검색 미완료)');
    const link = new URL(await page.getAttribute('#notice a', 'href'));
    assert.equal(link.origin + link.pathname, 'https://kin.naver.com/search/list.naver');
    assert.equal(link.searchParams.get('query'), '강아지 옷');
    assert.equal(link.searchParams.get('sort'), 'date');
    assert.equal(await page.getAttribute('#notice a', 'rel'), 'noopener noreferrer');
    assert.equal(await page.isVisible('#loadRow'), false, '"질문 더 찾기" waits for the retry');
    assert.equal(app.searches.length, 2, 'nothing more is sent after the refusal');
    assert.ok(await page.isEnabled('#notice button'));
    // the other job of the first pair still arrived
    assert.deepEqual((await rowIds(page)).sort(), ['501', '503', '504']);

    site.load(baseScenario);
    await page.click('#notice button');
    await statusIs(page, /^검색 완료/);
    const retried = app.searches.slice(2).map((s) => s.body.query);
    assert.equal(retried[0], '강아지 옷', 'the failed job goes first');
    assert.deepEqual([...retried].sort(), [dogPlan[0], ...dogPlan.slice(2, 7)].sort());
    assert.equal(await page.isVisible('#notice'), false);
    assert.equal(await page.isVisible('#loadRow'), true);
    assert.deepEqual((await rowIds(page)).sort(), ['501', '502', '503', '504', '505']);
  } finally {
    await app.close();
  }
});

test('"검색 중지" stops the batch and the stopped jobs go back to the front of the queue', async () => {
  site.load({ ...baseScenario, delayMs: 1500 });
  const app = await openList();
  const { page } = app;
  try {
    await page.waitForSelector('#stop:not([hidden])');
    await page.waitForFunction(() => document.getElementById('status').textContent.includes('중'));
    await page.click('#stop');
    await statusIs(page, /^검색 중지/);
    assert.equal(await page.isVisible('#stop'), false);
    assert.equal(await page.textContent('#emptyTitle'), '검색을 멈췄어요');
    assert.equal(await page.isVisible('#loadRow'), true);
    assert.equal(await page.isVisible('#notice'), false, 'a stop is not a failure');
    const stopped = app.searches.length;
    assert.ok(stopped >= 1 && stopped <= 2);

    site.load(baseScenario);
    await page.click('#more');
    await statusIs(page, /^검색 완료/);
    assert.deepEqual(app.searches.slice(stopped).map((s) => s.body.query), dogPlan.slice(0, 6));
    assert.equal(await page.textContent('#count'), '5');
  } finally {
    await app.close();
  }
});

test('switching to jobs and back restores the dog search text and starts new passes', async () => {
  site.load(baseScenario);
  const app = await openList();
  const { page } = app;
  try {
    await statusIs(page, /^검색 완료/);
    await page.fill('#query', '패딩');
    assert.equal(await page.textContent('#formHelp'), '바꾼 조건으로 찾으려면 ‘질문 검색’을 눌러 주세요.');
    let sent = app.searches.length;
    await page.selectOption('#mode', 'jobs');
    await statusIs(page, /^검색 완료/);
    assert.equal(await page.inputValue('#query'), '');
    assert.equal(await page.getAttribute('#query', 'placeholder'), '예: 평택 숙식 제공, 노가다 일당, 야리끼리');
    assert.equal(await page.textContent('#modeDescription'), '구직·채용, 직무, 직장생활과 건설 현장에 관한 질문을 찾아보세요.');
    assert.equal(await page.isVisible('[data-topic="finding"]'), true);
    assert.equal(await page.isVisible('[data-topic="cloth"]'), false);
    assert.equal(await page.isVisible('#jobBrand'), true);
    assert.equal(await page.isVisible('#dogBrand'), false);
    assert.deepEqual(app.searches.slice(sent).map((s) => s.body.query), jobsPlan.slice(0, 6));
    assert.deepEqual(await rowIds(page), ['601'], 'the dog rows are gone');
    assert.equal(await page.textContent('#list .record[data-doc="601"] .record-excerpt'),
      '평택에서 숙식 제공되는 일자리를 찾고 있어요.', 'a jobs row shows the author\'s own text, not the list excerpt');
    assert.deepEqual(await rowTags(page, '601'), ['일자리 · 직무', '숙식 · 기숙사']);

    sent = app.searches.length;
    await page.selectOption('#mode', 'dog');
    await statusIs(page, /^검색 완료/);
    assert.equal(await page.inputValue('#query'), '패딩');
    assert.deepEqual(app.searches.slice(sent).map((s) => s.body.query),
      plan(allDog, '패딩').map((job) => job.query).slice(0, 6));
    assert.equal(await page.textContent('#formHelp'), '검색어를 비워 두면 선택한 주제의 여러 표현을 함께 검색해요.');
  } finally {
    await app.close();
  }
});

test('marking a question completed hides it and closes its panel; "되돌리기" brings it back; a focus read sees the mark', async () => {
  site.load(baseScenario);
  // Saving a mark is held back 300 ms on its way to the program, so a read
  // that did not wait for it would visibly overtake it.
  const app = await openList({
    beforeLoad: (page) => page.route(/\/completed$/, async (route) => {
      if (route.request().method() === 'POST') await new Promise((resolve) => setTimeout(resolve, 300));
      await route.continue();
    }),
  });
  const { page } = app;
  // The order of the page's requests to "completed": `start` and `end` are
  // positions in one sequence of network events (a request sent, its answer in).
  const completed = [];
  let events = 0;
  page.on('request', (request) => {
    if (request.url().endsWith('/completed')) completed.push({ request, method: request.method(), start: ++events, end: 0 });
  });
  page.on('response', (response) => {
    const entry = completed.find((c) => c.request === response.request());
    if (entry) entry.end = ++events;
  });
  const folder = join(app.program.configHome, 'TovelMarro', 'completed', '501');
  try {
    await statusIs(page, /^검색 완료/);
    await page.click('#list .record[data-doc="501"]');
    assert.equal(await page.$eval('#answerPanel', (panel) => panel.previousElementSibling?.dataset.doc), '501');

    // mark, and give the window focus back at once
    completed.length = 0;
    await page.click('#markDone');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForFunction(() => document.getElementById('completionMessage').textContent !== '');
    assert.equal(await page.textContent('#completionMessage'), '‘강아지 옷 사이즈 S와 M 중 뭐가 맞을까요’ 답변 완료 · 목록에서 숨겼어요.');
    await page.waitForFunction(() => !document.querySelector('#list .record[data-doc="501"]'));
    const saved = () => completed.find((c) => c.method === 'POST' && c.end);
    const settled = () => saved() && completed.every((c) => c.end) &&
      completed.some((c) => c.method === 'GET' && c.start > saved().end);
    for (let i = 0; i < 100 && !settled(); i++) await page.waitForTimeout(50);
    assert.equal(await page.$('#list #answerPanel'), null, 'the panel closed with its row');
    assert.ok(existsSync(folder), 'the mark is stored');
    const post = completed.find((c) => c.method === 'POST');
    // The click itself may give the window focus and queue a read before the
    // mark; the read asked for after it is the last one.
    const read = completed.filter((c) => c.method === 'GET').at(-1);
    assert.ok(post && read, JSON.stringify(completed.map((c) => c.method)));
    assert.ok(read.start > post.end, 'the focus read waited for the mark to be saved');
    assert.deepEqual((await rowIds(page)).sort(), ['502', '503', '504', '505'], 'the focus read saw the mark');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'undoComplete');

    await page.click('#undoComplete');
    await page.waitForFunction(() => document.querySelector('#list .record[data-doc="501"]'));
    assert.equal(await page.textContent('#completionMessage'), '답변 완료 표시를 취소했어요.');
    assert.equal(await page.isVisible('#undoComplete'), false);
    assert.equal(existsSync(folder), false);
    assert.equal(await page.textContent('#count'), '5');
  } finally {
    await app.close();
  }
});

test('"10분마다 갱신" starts a refresh pass ten minutes after the last batch, and only when switched on', async () => {
  site.load(baseScenario);
  const app = await openList({ beforeLoad: (page) => page.clock.install() });
  const { page } = app;
  try {
    await statusIs(page, /^검색 완료/);
    let sent = app.searches.length;
    await page.clock.runFor(11 * 60 * 1000);
    assert.equal(app.searches.length, sent, 'no refresh while the switch is off');

    await page.click('.switch');
    assert.equal(await page.isChecked('#auto'), true);
    await page.clock.runFor(10 * 60 * 1000 - 1000);
    assert.equal(app.searches.length, sent);
    await page.clock.runFor(2000);
    await statusIs(page, /^검색 완료/);
    assert.deepEqual(app.searches.slice(sent).map((s) => s.body.query), dogPlan.slice(0, 6));
    assert.equal(await page.textContent('#count'), '5', 'the rows stay while the refresh runs');

    // a changed form holds the refresh back
    sent = app.searches.length;
    await page.fill('#query', '패딩');
    await page.clock.runFor(10 * 60 * 1000 + 1000);
    assert.equal(app.searches.length, sent);
  } finally {
    await app.close();
  }
});

test('"48시간 초안 다시 작성" reads every listed question again and counts the row labels', async () => {
  site.load(baseScenario);
  const app = await openList();
  const { page } = app;
  const summaries = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/summary')) summaries.push(request.postDataJSON().id);
  });
  try {
    await statusIs(page, /^검색 완료/);
    assert.equal(await page.isEnabled('#rebuildDrafts'), true);
    await page.click('#rebuildDrafts');
    await page.waitForFunction(() => /건$/.test(document.getElementById('draftBatchStatus').textContent), null, { timeout: 30000 });
    const status = await page.textContent('#draftBatchStatus');
    const parts = status.split(' · ').map((part) => /^(.+) (\d+)건$/.exec(part));
    assert.ok(parts.every(Boolean), status);
    assert.equal(parts.reduce((sum, part) => sum + Number(part[2]), 0), 5, status);
    assert.deepEqual([...summaries].sort(), ['501', '502', '503', '504', '505']);
    const labels = await page.$$eval('#list .row-draft', (all) => all.map((label) => label.textContent));
    for (const part of parts) {
      assert.equal(labels.filter((label) => label === part[1]).length, Number(part[2]), status);
    }
    assert.equal(await page.isEnabled('#rebuildDrafts'), true);
  } finally {
    await app.close();
  }
});

test('a mark still being saved when the field changes is stored, and the new field shows no message', async () => {
  site.load(baseScenario);
  const app = await openList({
    beforeLoad: (page) => page.route(/\/completed$/, async (route) => {
      if (route.request().method() === 'POST') await new Promise((resolve) => setTimeout(resolve, 500));
      await route.continue();
    }),
  });
  const { page } = app;
  try {
    await statusIs(page, /^검색 완료/);
    await page.click('#list .record[data-doc="503"]');
    const saved = page.waitForResponse((response) => response.url().endsWith('/completed') && response.request().method() === 'POST');
    await page.click('#markDone');
    await page.selectOption('#mode', 'jobs');
    assert.equal((await saved).status(), 204);
    await statusIs(page, /^검색 완료/);
    await page.waitForTimeout(200);
    assert.ok(existsSync(join(app.program.configHome, 'TovelMarro', 'completed', '503')));
    assert.equal(await page.textContent('#completionMessage'), '');
    assert.equal(await page.isVisible('#undoComplete'), false);

    await page.selectOption('#mode', 'dog');
    await statusIs(page, /^검색 완료/);
    assert.deepEqual((await rowIds(page)).sort(), ['501', '502', '504', '505']);
  } finally {
    await app.close();
  }
});
