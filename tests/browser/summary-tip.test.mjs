// The summary tooltip in real Chromium against the real program and the fake
// question site. The page clock is paused once the list is in, so the 60,
// 130 and 220 ms delays are stepped exactly.
//
//   node --test tests/browser/summary-tip.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeSite, openApp, launchChromium } from './harness.mjs';

const questions = {
  501: { title: '강아지 옷 사이즈 S와 M 중 뭐가 맞을까요', ageMinutes: 30, contents: '<p>우리 강아지는 말티즈예요.</p><p>어제 병원에 다녀왔어요.</p><p>옷 사이즈는 S와 M 중 뭐가 맞을까요?</p>' },
  502: { title: '강아지 패딩 추천해 주세요', ageMinutes: 90, contents: '<p>겨울 산책용 패딩을 찾아요. 어디 제품이 따뜻한가요?</p>' },
  503: { title: '반려견 구토를 계속해요', ageMinutes: 10, contents: '<p>아침부터 노란 토를 세 번 했어요. 병원에 가야 할까요?</p>' },
  505: { title: '강아지 짖음 고치는 법', ageMinutes: 60, contents: '<p>택배 소리에 계속 짖어요. 어떻게 고치나요?</p>' },
  506: { title: '강아지 사진 보시고 알려 주세요', ageMinutes: 70, contents: '' },
};
const item = (id) => ({ id, dirId: 1, title: questions[id].title, excerpt: '미리보기', date: '2026.12.15.' });
const scenario = {
  lists: [
    { query: '강아지 옷', items: [item(502), item(501)] },
    { query: '반려견 건강', items: [item(503)] },
    { query: '애견 행동', items: [item(505), item(506)] },
  ],
  questions,
};

let site;
let browser;
before(async () => {
  browser = await launchChromium();
  site = await startFakeSite(scenario);
});
after(async () => {
  await browser?.close();
  site?.close();
});

/** The app with its list loaded and the page clock paused; `summaries` records the ids the page asked for. */
async function openListed(options = {}) {
  const summaries = [];
  const app = {};
  Object.assign(app, await openApp({
    site,
    browser,
    // tall enough that no title needs scrolling into view: a scroll closes the tooltip
    viewport: { width: 1280, height: 1600 },
    ...options,
    async beforeLoad(page) {
      await page.clock.install();
      page.on('request', (request) => {
        if (request.url().endsWith('/summary')) summaries.push(request.postDataJSON().id);
      });
      page.on('response', async (response) => {
        if (response.url().endsWith('/summary')) app.summaryText = (await response.json().catch(() => ({}))).text;
      });
    },
  }));
  const { page } = app;
  await page.waitForFunction(() => /^검색 완료/.test(document.getElementById('status').textContent), null, { timeout: 20000 });
  await page.clock.pauseAt(Date.now() + 2000);
  app.summaries = summaries;
  return app;
}

const title = (id) => `#list .record[data-doc="${id}"] .record-title`;
const tipShown = (page) => page.$eval('#summaryTip', (tip) => !tip.hidden);
const tipText = (page) => page.textContent('#summaryTip .tip-text');
const awayFromList = (page) => page.mouse.move(5, 5);

test('a rested title asks for its question once; the cached gist then shows after 60 ms without a request', async () => {
  const app = await openListed();
  const { page } = app;
  try {
    await page.hover(title(501));
    await page.clock.runFor(219);
    assert.equal(await tipShown(page), false, 'not before 220 ms');
    assert.deepEqual(app.summaries, [], 'no request before the rest');
    await page.clock.runFor(2);
    assert.equal(await tipShown(page), true);
    await page.waitForFunction(() => document.querySelector('#summaryTip .tip-text').textContent !== '질문 원문을 읽는 중이에요…');
    assert.equal(await tipText(page), '옷 사이즈는 S와 M 중 뭐가 맞을까요?');
    assert.deepEqual(app.summaries, ['501']);
    assert.notEqual(app.summaryText, '옷 사이즈는 S와 M 중 뭐가 맞을까요?', 'the gist is the asked part, not the summary');
    assert.equal(await page.getAttribute('#list .record[data-doc="501"]', 'aria-describedby'), 'summaryTip');

    // the tooltip sits inside the window, under the title
    const box = await page.$eval('#summaryTip', (tip) => {
      const r = tip.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });
    const titleBox = await page.$eval(title(501), (t) => t.getBoundingClientRect().bottom);
    assert.equal(Math.round(box.top), Math.round(titleBox) + 6);
    assert.ok(box.left >= 8 && box.right <= 1280 - 8 && box.bottom <= 1600 - 8);

    await awayFromList(page);
    await page.clock.runFor(131);
    assert.equal(await tipShown(page), false);

    await page.hover(title(501));
    await page.clock.runFor(59);
    assert.equal(await tipShown(page), false, 'not before 60 ms');
    await page.clock.runFor(2);
    assert.equal(await tipShown(page), true);
    assert.equal(await tipText(page), '옷 사이즈는 S와 M 중 뭐가 맞을까요?');
    assert.deepEqual(app.summaries, ['501'], 'the cached question needed no request');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('sweeping across titles asks only for the one where the pointer rests', async () => {
  const app = await openListed();
  const { page } = app;
  try {
    for (const id of [503, 501, 505]) {
      await page.hover(title(id));
      await page.clock.runFor(100);
    }
    await page.hover(title(502));
    await page.clock.runFor(221);
    assert.equal(await tipShown(page), true);
    await page.waitForFunction(() => document.querySelector('#summaryTip .tip-text').textContent !== '질문 원문을 읽는 중이에요…');
    assert.deepEqual(app.summaries, ['502']);
    assert.equal(await page.getAttribute('#list .record[data-doc="502"]', 'aria-describedby'), 'summaryTip');
  } finally {
    await app.close();
  }
});

test('moving from the title into the tooltip keeps it open; leaving it closes it after 130 ms', async () => {
  const app = await openListed();
  const { page } = app;
  try {
    await page.hover(title(503));
    await page.clock.runFor(221);
    assert.equal(await tipShown(page), true);
    const tip = await page.$eval('#summaryTip', (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    await page.mouse.move(tip.x, tip.y);
    await page.clock.runFor(500);
    assert.equal(await tipShown(page), true, 'still open over the tooltip');

    await awayFromList(page);
    await page.clock.runFor(129);
    assert.equal(await tipShown(page), true, 'open until 130 ms have passed');
    await page.clock.runFor(2);
    assert.equal(await tipShown(page), false);
    assert.equal(await page.getAttribute('#list .record[data-doc="503"]', 'aria-describedby'), null);
  } finally {
    await app.close();
  }
});

test('a touch on a title never opens the tooltip', async () => {
  const app = await openListed({ contextOptions: { hasTouch: true } });
  const { page } = app;
  try {
    const box = await page.$eval(title(501), (t) => {
      const r = t.getBoundingClientRect();
      return { x: r.left + 10, y: r.top + r.height / 2 };
    });
    const cdp = await page.context().newCDPSession(page);
    const overs = page.evaluate(() => new Promise((resolve) => {
      document.getElementById('list').addEventListener('pointerover', (e) => resolve(e.pointerType), { once: true });
    }));
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: box.x, y: box.y }] });
    assert.equal(await overs, 'touch', 'the touch reached the title as a pointer');
    await page.clock.runFor(500);
    assert.equal(await tipShown(page), false);
    assert.deepEqual(app.summaries, []);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
  } finally {
    await app.close();
  }
});

test('keyboard focus on a row shows its gist; Escape closes it', async () => {
  const app = await openListed();
  const { page } = app;
  try {
    await page.focus('#more');
    await page.keyboard.press('Shift+Tab');
    const focused = await page.evaluate(() => document.activeElement?.dataset.doc);
    assert.ok(focused, 'a row has the focus');
    await page.clock.runFor(221);
    assert.equal(await tipShown(page), true);
    assert.equal(await page.getAttribute(`#list .record[data-doc="${focused}"]`, 'aria-describedby'), 'summaryTip');
    await page.keyboard.press('Escape');
    assert.equal(await tipShown(page), false);
  } finally {
    await app.close();
  }
});

test('with the program gone the tooltip says it could not reach the question', async () => {
  const app = await openListed();
  const { page } = app;
  try {
    await app.program.stop();
    await page.hover(title(505));
    await page.clock.runFor(221);
    await page.waitForFunction(() => document.querySelector('#summaryTip .tip-text').textContent !== '질문 원문을 읽는 중이에요…');
    assert.equal(await tipText(page), '원문에 연결하지 못했어요. 제목을 눌러 확인해 주세요.');
  } finally {
    await app.close();
  }
});

test('a question the program cannot read shows the reply\'s message', async () => {
  const app = await openListed();
  const { page } = app;
  try {
    await page.hover(title(506));
    await page.clock.runFor(221);
    await page.waitForFunction(() => document.querySelector('#summaryTip .tip-text').textContent !== '질문 원문을 읽는 중이에요…');
    assert.equal(await tipText(page), '질문 본문을 읽지 못했어요. 원문을 열어 확인해 주세요.');
  } finally {
    await app.close();
  }
});
