// The answer workspace in real Chromium against the real program, which
// reads the fake question site: the panel under the clicked row, the draft
// with its greeting, typed drafts that outlive automatic results and field
// switches, the review line and what it blocks, cancellation when another
// row opens, an unreadable question, and keyboard use.
//
//   node --test tests/browser/workspace.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeSite, openApp } from './harness.mjs';
import { greetings } from '../../web/brand-intro.js';

const questions = {
  601: {
    title: '강아지 패딩 사이즈 어떻게 골라야 하나요', ageMinutes: 20,
    contents: '<p>5kg 말티즈인데 가슴둘레가 42cm예요. 겨울 패딩 사이즈를 어떻게 골라야 할까요?</p>',
  },
  602: {
    title: '강아지 옷 세탁은 어떻게 하나요', ageMinutes: 40,
    contents: '<p>니트 옷을 세탁기에 돌려도 되나요? 줄어들까 봐 걱정이에요.</p>',
  },
  603: { title: '강아지 질문', ageMinutes: 60, contents: '' },
  604: {
    title: '강아지가 산책할 때 줄을 너무 당겨요', ageMinutes: 80,
    contents: '<p>3살 푸들인데 산책만 나가면 줄을 계속 당겨요. 어떻게 훈련해야 할까요?</p>',
  },
  605: {
    title: '평택 물류센터 숙식 제공 일자리 구해요', ageMinutes: 30,
    contents: '<p>다음 달부터 평택에서 숙식 제공되는 물류센터 일을 하고 싶어요. 어디서 찾아야 할까요?</p>',
  },
};
const listed = (id) => ({ id, dirId: 70109, title: questions[id].title, excerpt: `${questions[id].title} 미리보기`, date: '2026.12.15.' });
const scenario = {
  lists: [{ query: '*', items: [listed(601), listed(602), listed(603), listed(604), listed(605)] }],
  questions,
};

let site;
before(async () => {
  site = await startFakeSite(scenario);
});
after(() => site?.close());

const row = (page, id) => page.locator(`#list a.record[data-doc="${id}"]`);
const text = (page, id) => page.locator(`#${id}`).textContent();

// The search pass has ended: later replies no longer add topics to a row.
const passDone = (page) => page.waitForFunction(() => {
  const status = document.getElementById('status');
  return status.classList.contains('ready') || /^검색 완료/.test(status.textContent);
}, null, { timeout: 30000 });

/**
 * Opens the app with every dog row listed. `held` names questions whose
 * summary request is held in the browser until `release(id)`; the request
 * then goes on to the program unchanged.
 */
async function openList({ held = [], holdProfile = false } = {}) {
  let openProfile;
  const profileGate = holdProfile ? new Promise((resolve) => { openProfile = resolve; }) : null;
  const profiles = [];
  const gates = new Map(held.map((id) => {
    let open;
    const opened = new Promise((resolve) => { open = resolve; });
    return [String(id), { opened, open }];
  }));
  const summaries = [];
  const app = await openApp({
    site,
    async beforeLoad(page, context) {
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      await page.route('**/summary', async (route) => {
        const id = String(route.request().postDataJSON()?.id ?? '');
        const entry = { id, request: route.request(), failed: false };
        summaries.push(entry);
        await gates.get(id)?.opened;
        await route.continue().catch(() => {});
      });
      if (profileGate) {
        await page.route('**/profile*', async (route) => {
          profiles.push(route.request());
          await profileGate;
          await route.continue().catch(() => {});
        });
      }
      page.on('requestfailed', (request) => {
        const entry = summaries.find((s) => s.request === request);
        if (entry) entry.failed = true;
      });
    },
  });
  app.summaries = summaries;
  app.release = (id) => gates.get(String(id))?.open();
  app.releaseProfile = () => openProfile?.();
  app.profiles = profiles;
  try {
    await app.page.locator('#list a.record').nth(3).waitFor({ timeout: 30000 });
    await passDone(app.page);
  } catch (error) {
    await app.close();
    throw error;
  }
  return app;
}

const panelUnder = (page, id) => page.evaluate((doc) => {
  const panel = document.getElementById('answerPanel');
  const target = document.querySelector(`#list a.record[data-doc="${doc}"]`);
  return Boolean(panel && !panel.hidden && target && target.nextElementSibling === panel &&
    target.getAttribute('aria-expanded') === 'true');
}, String(id));

async function until(check, limitMs = 10000) {
  const end = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const bodyRead = (page, fragment) => page.waitForFunction((part) =>
  document.getElementById('questionBody')?.textContent.includes(part), fragment, { timeout: 20000 });

test('a click opens the panel under the row with gist, body and a greeted draft; a second click closes it', async () => {
  const app = await openList();
  const { page } = app;
  try {
    await row(page, 601).click();
    assert.equal(await panelUnder(page, 601), true);
    await bodyRead(page, '가슴둘레가 42cm');
    const gist = await text(page, 'questionGist');
    assert.ok(gist.trim() && gist !== '질문 원문을 확인하고 있어요.', `gist: ${gist}`);
    const draft = await page.inputValue('#answerDraft');
    assert.ok(Object.values(greetings).some((greeting) => draft.startsWith(`${greeting}\n\n`)), draft);
    assert.match(draft, /42/);
    assert.equal(await text(page, 'reviewNote'), '질문 본문 반영 · 문구 점검 완료');
    assert.equal(await page.isVisible('#sendAnswer'), true);
    assert.equal(await page.getAttribute('#sendAnswer', 'data-dir'), '70109');
    assert.equal(await text(page, 'editorAccount'), '작성 프로필 · 루미온');
    assert.equal(await page.getAttribute('#sourceQuestion', 'href'),
      await row(page, 601).getAttribute('href'));
    assert.equal(await row(page, 601).locator('.row-draft').textContent(), '초안 준비');

    await row(page, 601).click();
    assert.equal(await page.evaluate(() => document.getElementById('answerPanel')), null);
    assert.equal(await row(page, 601).getAttribute('aria-expanded'), 'false');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a typed draft outlives a late profile, the late question body and a field switch', async () => {
  const app = await openList({ held: [602], holdProfile: true });
  const { page } = app;
  try {
    await row(page, 602).click();
    await until(() => app.summaries.some((entry) => entry.id === '602'));
    const greeting = (await page.inputValue('#answerDraft')).split('\n\n')[0];
    assert.ok(Object.values(greetings).includes(greeting), greeting);
    const typed = `${greeting}\n\n니트는 세탁망에 넣어 찬물 손세탁 코스로 빨고, 눕혀서 말려 주세요.`;
    await page.fill('#answerDraft', typed);
    assert.equal(await row(page, 602).locator('.row-draft').textContent(), '직접 수정');

    assert.equal(app.profiles.length, 1, 'the profile is still being read');
    app.releaseProfile();
    await page.waitForTimeout(300);
    assert.equal(await page.inputValue('#answerDraft'), typed);
    app.release(602);
    await bodyRead(page, '니트 옷을 세탁기에');
    assert.equal(await page.inputValue('#answerDraft'), typed);
    assert.equal(await text(page, 'reviewNote'), '수정한 답변 · 문구 점검 완료');
    assert.equal(await row(page, 602).locator('.row-draft').textContent(), '직접 수정');

    await page.selectOption('#mode', 'jobs');
    assert.equal(await page.evaluate(() => document.getElementById('answerPanel')), null);
    await passDone(page);
    await page.selectOption('#mode', 'dog');
    await row(page, 602).waitFor({ timeout: 30000 });
    await passDone(page);
    assert.equal(await row(page, 602).locator('.row-draft').textContent(), '직접 수정');
    await row(page, 602).click();
    await bodyRead(page, '니트 옷을 세탁기에');
    assert.equal(await page.inputValue('#answerDraft'), typed);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('the review line names the problem and blocks copying or publishing', async () => {
  const app = await openList();
  const { page } = app;
  try {
    await row(page, 601).click();
    await bodyRead(page, '가슴둘레가 42cm');
    const greeting = (await page.inputValue('#answerDraft')).split('\n\n')[0];
    const body = '가슴둘레 42cm를 기준으로 상품 사이즈표를 대조하고, 두꺼운 패딩이면 한 치수 여유를 두세요.';
    const cases = [
      // typed text, review line, attention, copy disabled, publish shown, publish disabled
      [`다른 인사\n\n${body}`, '현재 분야의 프로필에 설정한 첫 인사를 확인해 주세요.', true, false, true, false],
      [`${greeting}\n\n${body} 진통제를 먹이세요.`, '병명이나 통증 부위를 확정하거나 약 복용을 권하는 문장을 고쳐 주세요.', true, false, true, true],
      [`${greeting}\n\n${body} 사진 올려 주세요.`, '질문자에게 추가 정보를 요구하는 문장을 고쳐 주세요.', true, false, true, true],
      ['', '질문에 맞는 답변을 입력해 주세요.', true, true, false, false],
      [`${greeting}\n\n${body}`, '수정한 답변 · 문구 점검 완료', false, false, true, false],
    ];
    for (const [typed, review, attention, copyDisabled, publishShown, publishDisabled] of cases) {
      await page.fill('#answerDraft', typed);
      assert.equal(await text(page, 'reviewNote'), review, typed);
      assert.equal(await page.$eval('#reviewNote', (el) => el.classList.contains('attention')), attention, typed);
      assert.equal(await page.isDisabled('#copyAnswer'), copyDisabled, typed);
      assert.equal(await page.isVisible('#sendAnswer'), publishShown, typed);
      if (publishShown) assert.equal(await page.isDisabled('#sendAnswer'), publishDisabled, typed);
    }

    await page.click('#copyAnswer');
    await page.waitForFunction(() => document.getElementById('answerStatus').textContent === '답변을 복사했어요.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `${greeting}\n\n${body}`);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('without research the held draft shows the status sentence and offers to search again', async () => {
  const app = await openList();
  const { page } = app;
  try {
    await row(page, 604).click();
    await bodyRead(page, '산책만 나가면');
    await page.waitForFunction(() =>
      document.getElementById('reviewNote').textContent === '자료 검색에 연결하지 못했어요. 자료 다시 찾기로 재시도할 수 있어요.',
    null, { timeout: 20000 }).catch(async (error) => {
      throw new Error(`${error.message}: ${await text(page, 'reviewNote')} / ${await page.inputValue('#answerDraft')}`);
    });
    assert.equal(await page.inputValue('#answerDraft'), '');
    assert.equal(await page.isVisible('#retryResearch'), true);
    assert.equal(await page.isDisabled('#copyAnswer'), true);
    assert.equal(await page.isVisible('#sendAnswer'), false);

    // "자료 다시 찾기" asks again and ends the same way.
    const asked = page.waitForRequest((request) => request.url().endsWith('/research'));
    await page.click('#retryResearch');
    const request = await asked;
    assert.equal(request.postDataJSON().mode, 'dog');
    await page.waitForFunction(() => !document.getElementById('retryResearch').hidden, null, { timeout: 20000 });
    assert.equal(await text(page, 'reviewNote'), '자료 검색에 연결하지 못했어요. 자료 다시 찾기로 재시도할 수 있어요.');

    // A typed answer replaces the status sentence and the offer.
    await page.fill('#answerDraft', `${greetings.behaviour}\n\n줄이 팽팽해지면 멈춰 서고, 느슨해지면 다시 걸으며 옆에서 걸을 때 간식을 주세요.`);
    assert.notEqual(await text(page, 'reviewNote'), '자료 검색에 연결하지 못했어요. 자료 다시 찾기로 재시도할 수 있어요.');
    assert.equal(await page.isVisible('#retryResearch'), false);
    assert.equal(await page.$$eval('dialog[open]', (open) => open.length), 0);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a draft typed while research runs stays, and the research that ends later changes nothing', async () => {
  let openResearch;
  const researchGate = new Promise((resolve) => { openResearch = resolve; });
  const app = await openList();
  const { page } = app;
  try {
    await page.route('**/research', async (route) => {
      await researchGate;
      await route.continue().catch(() => {});
    });
    await row(page, 604).click();
    await page.waitForFunction(() =>
      document.getElementById('reviewNote').textContent === '질문에 맞는 자료를 찾아 원문을 읽고 있어요…',
    null, { timeout: 20000 });
    const typed = `${greetings.behaviour}\n\n줄이 팽팽해지면 멈춰 서고, 느슨해지면 다시 걸으며 옆에서 걸을 때 간식을 주세요.`;
    await page.fill('#answerDraft', typed);
    const edited = await text(page, 'reviewNote');
    assert.notEqual(edited, '질문에 맞는 자료를 찾아 원문을 읽고 있어요…');

    const finished = page.waitForEvent('requestfinished', (request) => request.url().endsWith('/research'));
    openResearch();
    await finished;
    await page.waitForTimeout(300);
    assert.equal(await page.inputValue('#answerDraft'), typed);
    assert.equal(await text(page, 'reviewNote'), edited);
    assert.equal(await page.isVisible('#retryResearch'), false);
    assert.equal(await row(page, 604).locator('.row-draft').textContent(), '직접 수정');
    assert.deepEqual(app.errors, []);
  } finally {
    openResearch();
    await app.close();
  }
});

test('jobs field: the editor stays empty while the answer is compared with the question, then shows what was decided', async () => {
  const app = await openList({ held: [605] });
  const { page } = app;
  try {
    assert.equal(await row(page, 605).count(), 0, 'a jobs question is not listed among dog questions');
    await page.selectOption('#mode', 'jobs');
    await row(page, 605).waitFor({ timeout: 30000 });
    await passDone(page);
    await row(page, 605).click();
    assert.equal(await panelUnder(page, 605), true);
    assert.equal(await text(page, 'editorAccount'), '작성 프로필 · 새솔링');
    assert.equal(await text(page, 'reviewNote'), '질문자가 쓴 본문과 답변을 대조하고 있어요…');
    assert.equal(await page.inputValue('#answerDraft'), '');
    assert.equal(await page.isVisible('#sendAnswer'), false);

    app.release(605);
    await bodyRead(page, '숙식 제공되는 물류센터');
    await page.waitForFunction(() =>
      document.getElementById('reviewNote').textContent !== '질문자가 쓴 본문과 답변을 대조하고 있어요…',
    null, { timeout: 20000 });
    const draft = await page.inputValue('#answerDraft');
    const review = await text(page, 'reviewNote');
    if (draft) assert.ok(draft.startsWith('안녕하세요 일자리 구인구직 새솔링 입니다\n\n'), draft);
    else assert.ok(review.trim(), 'a held jobs draft names its reason');
    assert.equal(await page.$$eval('dialog[open]', (open) => open.length), 0);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('opening another row cancels the first question; its late reply changes nothing', async () => {
  const app = await openList({ held: [601] });
  const { page } = app;
  try {
    await row(page, 601).click();
    assert.equal(await text(page, 'questionGist'), '질문 원문을 확인하고 있어요.');
    await row(page, 602).click();
    assert.equal(await panelUnder(page, 602), true);
    assert.equal(await row(page, 601).getAttribute('aria-expanded'), 'false');
    await bodyRead(page, '니트 옷을 세탁기에');
    const shown = {
      gist: await text(page, 'questionGist'),
      body: await text(page, 'questionBody'),
      draft: await page.inputValue('#answerDraft'),
      review: await text(page, 'reviewNote'),
    };

    const first = app.summaries.find((entry) => entry.id === '601');
    assert.equal(first.failed, true, 'the first question\'s read was cancelled');
    app.release(601);
    await page.waitForTimeout(800);
    assert.deepEqual({
      gist: await text(page, 'questionGist'),
      body: await text(page, 'questionBody'),
      draft: await page.inputValue('#answerDraft'),
      review: await text(page, 'reviewNote'),
    }, shown);
    assert.equal(await panelUnder(page, 602), true);
    assert.equal(await row(page, 601).locator('.row-draft').textContent(), '본문 확인 전');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('an unreadable question shows the message and the retry reads it again', async () => {
  site.load(scenario);
  const app = await openList();
  const { page } = app;
  try {
    await row(page, 603).click();
    await page.waitForFunction(() => !document.getElementById('retryQuestion').hidden, null, { timeout: 20000 });
    const draft = await page.inputValue('#answerDraft');
    const suffix = draft.trim() ? ' 먼저 작성한 답변을 표시했어요.' : '';
    assert.equal(await text(page, 'questionGist'), `질문 본문을 읽지 못했어요. 원문을 열어 확인해 주세요.${suffix}`);
    assert.equal(await text(page, 'questionBody'), '질문 본문을 열 수 없어요.');
    assert.equal(await page.isVisible('#sendAnswer'), false);

    site.load({ ...scenario, questions: { ...questions, 603: { ...questions[603], contents: '<p>강아지 우비는 어떤 소재가 좋을까요?</p>' } } });
    await page.click('#retryQuestion');
    await bodyRead(page, '우비는 어떤 소재');
    assert.equal(await page.isVisible('#retryQuestion'), false);
    assert.equal(await panelUnder(page, 603), true);
    assert.deepEqual(app.errors, []);
  } finally {
    site.load(scenario);
    await app.close();
  }
});

test('keyboard: Enter opens, Tab reaches the editor, Escape and 접기 close and return focus to the row', async () => {
  const app = await openList();
  const { page } = app;
  const focusedId = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.dataset?.doc || '');
  try {
    await row(page, 601).focus();
    await page.keyboard.press('Enter');
    assert.equal(await panelUnder(page, 601), true);
    await bodyRead(page, '가슴둘레가 42cm');

    await page.keyboard.press('Tab');
    assert.equal(await focusedId(), 'answerClose');
    for (let i = 0; i < 8 && await focusedId() !== 'answerDraft'; i += 1) await page.keyboard.press('Tab');
    assert.equal(await focusedId(), 'answerDraft');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(`${greetings.fitting}\n\n패딩은 가슴둘레 42cm에 3cm 정도 여유가 있는 사이즈를 고르세요.`);
    assert.equal(await row(page, 601).locator('.row-draft').textContent(), '직접 수정');

    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('answerPanel')), null);
    assert.equal(await focusedId(), '601');

    await page.keyboard.press('Enter');
    assert.equal(await panelUnder(page, 601), true);
    assert.match(await page.inputValue('#answerDraft'), /3cm 정도 여유/);
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(), 'answerClose');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.getElementById('answerPanel')), null);
    assert.equal(await focusedId(), '601');
    assert.equal(await row(page, 601).getAttribute('aria-expanded'), 'false');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
