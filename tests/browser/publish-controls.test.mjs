// The publish button and the profile dialog in real Chromium against the
// real program. The publish stream itself is played by routes in the
// browser, so every ending of the stream can be shown.
//
//   node --test tests/browser/publish-controls.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startFakeSite, openApp } from './harness.mjs';

const questions = {
  701: {
    title: '강아지 패딩 사이즈 어떻게 골라야 하나요', ageMinutes: 20,
    contents: '<p>5kg 말티즈인데 가슴둘레가 42cm예요. 겨울 패딩 사이즈를 어떻게 골라야 할까요?</p>',
  },
};
const scenario = {
  lists: [{ query: '*', items: [{ id: 701, dirId: 70109, title: questions[701].title, excerpt: '미리보기', date: '2026.12.15.' }] }],
  questions,
};

let site;
before(async () => { site = await startFakeSite(scenario); });
after(() => site?.close());

const line = (event) => JSON.stringify(event) + '\n';

// Opens the list with a stored profile and a scripted publish stream.
async function openWith({ account, streams }) {
  const posted = [];
  const app = await openApp({
    site,
    async beforeLoad(page) {
      if (account !== undefined) {
        await page.route('**/profile*', (route) => route.fulfill({
          contentType: 'application/json', body: JSON.stringify({ account, intro: '안녕하세요 테스트 인사입니다' }),
        }));
      }
      await page.route('**/publish', (route) => {
        posted.push(route.request().postDataJSON());
        route.fulfill({ contentType: 'application/x-ndjson; charset=utf-8', body: streams.shift() ?? '' });
      });
    },
  });
  app.posted = posted;
  const { page } = app;
  const row = page.locator('#list a.record[data-doc="701"]');
  await row.waitFor({ timeout: 30000 });
  await row.click();
  await page.waitForFunction(() => document.getElementById('questionBody')?.textContent.includes('가슴둘레'), null,
    { timeout: 20000 });
  await page.waitForFunction(() => {
    const send = document.getElementById('sendAnswer');
    return send && !send.hidden && !send.disabled;
  }, null, { timeout: 20000 });
  return app;
}

test('publishing without an account opens the profile dialog with its instruction', async () => {
  const app = await openWith({ account: '', streams: [] });
  try {
    await app.page.click('#sendAnswer');
    assert.equal(await app.page.evaluate(() => document.getElementById('profileDialog').open), true);
    assert.equal(await app.page.textContent('#profileStatus'),
      '먼저 이 분야에 사용할 네이버 아이디를 저장하고 게시하기를 다시 눌러 주세요.');
    assert.equal(await app.page.evaluate(() => document.activeElement?.id), 'profileAccount');
    assert.deepEqual(app.posted, []);
  } finally {
    await app.close();
  }
});

test('a stream cut short is uncertain; an uncertain attempt asks before the retry and sends its number', async () => {
  const committing = { state: 'committing', message: '본문과 계정을 확인했어요.' };
  const streams = [
    line({ state: 'working', message: '확인 중' }) + line(committing),
    line(committing) + line({ state: 'uncertain', message: '등록 결과를 확인하지 못했어요.', retry: 1 }),
    line(committing) + line({ state: 'posted', message: '네이버 답변 등록 완료 · 목록에서 숨겼어요.' }),
  ];
  const app = await openWith({ account: 'dogwriter', streams });
  const { page } = app;
  try {
    await page.click('#sendAnswer');
    await page.waitForFunction(() => document.getElementById('publishFeedback').dataset.state === 'uncertain');
    assert.match(await page.textContent('#publishMessage'),
      /^루미온 · dogwriter · 강아지 패딩 사이즈 어떻게 골라야 하나요 — 등록 결과를 받기 전에 연결이 끊겼어요/);
    assert.equal(await page.isVisible('#publishOriginal'), true);
    assert.equal(app.posted[0].retry, 0);
    assert.equal(app.posted[0].account, 'dogwriter');
    assert.equal(app.posted[0].dir, '70109');
    assert.equal(app.posted[0].text, await page.inputValue('#answerDraft'));

    // The server reports attempt 1: the button changes and asks first.
    await page.waitForFunction(() => !document.getElementById('sendAnswer').disabled);
    await page.click('#sendAnswer');
    await page.waitForFunction(() => /등록 결과를 확인하지 못했어요/.test(document.getElementById('publishMessage').textContent));
    await page.waitForFunction(() => document.getElementById('sendAnswer').textContent === '미등록 확인 후 다시 게시');
    const asked = [];
    page.once('dialog', (dialog) => { asked.push(dialog.message()); dialog.accept(); });
    await page.click('#sendAnswer');
    await page.waitForFunction(() => document.getElementById('publishFeedback').dataset.state === 'posted');
    assert.deepEqual(asked, ['네이버 원문에서 이 질문에 내 답변이 없는 것을 확인하셨나요? 확인을 누르면 현재 답변을 다시 등록합니다.']);
    assert.equal(app.posted[2].retry, 1);
    assert.equal(await page.isVisible('#publishOriginal'), false);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
