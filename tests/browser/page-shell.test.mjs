// The page shell in a real Chromium, before any script has run: what the
// user sees at load, the layout decisions at each width, the phone mode, and
// that the markup and styles pass the page's strict content policy.
//
// The embedded folder is served over loopback HTTP with the program's policy
// header; the scripts are answered 404 so the page stays as the markup made it.
//
//   node --test tests/browser/page-shell.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname } from 'node:path';
import { chromium } from 'playwright-core';

const webDir = new URL('../../web/', import.meta.url);
const policy = [
  "default-src 'self'", "script-src 'self'", "style-src 'self'", "img-src 'self' data:",
  "media-src 'self' blob:", "connect-src 'self'", "object-src 'none'", "frame-ancestors 'none'",
  "base-uri 'none'", "form-action 'none'",
].join('; ');
const types = { '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8', '.png': 'image/png' };

let server;
let browser;
let origin;

before(async () => {
  server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://x').pathname.replace(/^\/prefix\//, '');
    const file = path === '' ? 'index.html' : path;
    if (!(extname(file) in types)) {
      res.writeHead(404, { 'Content-Security-Policy': policy }).end();
      return;
    }
    try {
      let body = await readFile(new URL(file, webDir));
      if (file === 'index.html') body = body.toString('utf8').replace('{{titleTag}}', '');
      res.writeHead(200, { 'Content-Type': types[extname(file)], 'Content-Security-Policy': policy }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

async function openPage(width, height = 900) {
  const page = await browser.newPage({ viewport: { width, height } });
  const violations = [];
  page.on('console', (message) => {
    if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
  });
  await page.goto(`${origin}/prefix/`);
  return { page, violations };
}

const shown = (page, selector) => page.locator(selector).isVisible();
const columns = (page, selector) =>
  page.$eval(selector, (el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);

test('at load: dog tiles pressed, jobs tiles hidden, ready status and the empty state', async () => {
  const { page, violations } = await openPage(1280);
  assert.equal(await page.title(), '지식iN 질문 · 답변 1.18');
  for (const key of ['cloth', 'health', 'behavior', 'shop']) {
    assert.ok(await shown(page, `[data-topic="${key}"]`), key);
    assert.equal(await page.getAttribute(`[data-topic="${key}"]`, 'aria-pressed'), 'true');
  }
  for (const key of ['finding', 'lodging', 'wages', 'terms']) {
    assert.equal(await shown(page, `[data-topic="${key}"]`), false, key);
  }
  assert.equal(await page.textContent('#status'), '검색 준비 중');
  assert.ok(await shown(page, '#empty'));
  assert.equal(await page.textContent('#emptyTitle'), '질문을 찾고 있어요');
  for (const id of ['stop', 'loadRow', 'answerPanel', 'summaryTip', 'notice', 'publishFeedback', 'jobBrand']) {
    assert.equal(await shown(page, `#${id}`), false, id);
  }
  assert.ok(await shown(page, '#dogBrand'));
  // every icon decoded (none blocked or broken)
  const broken = await page.$$eval('img', (imgs) => imgs.filter((img) => !img.complete || img.naturalWidth !== 128).map((img) => img.src));
  assert.deepEqual(broken, []);
  assert.deepEqual(violations, []);
  await page.close();
});

test('a hidden element stays undisplayed whatever its class sets', async () => {
  const { page } = await openPage(1280);
  const displayed = await page.$$eval('[hidden]', (els) =>
    els.filter((el) => getComputedStyle(el).display !== 'none').map((el) => el.id || el.className));
  assert.deepEqual(displayed, []);
  await page.close();
});

test('the topic grid and result grid follow the window width', async () => {
  const cases = [
    // [width, topic columns, result columns]
    [1280, 4, '103px 18px 15px'],
    [900, 2, '103px 18px 15px'],
    [860, 2, '84px 15px 9px'],
    [600, 2, '84px 15px 9px'],
  ];
  for (const [width, topicColumns, resultGrid] of cases) {
    const { page } = await openPage(width);
    assert.equal(await columns(page, '#topics'), topicColumns, `${width}px topics`);
    const grid = await page.$eval('.table-head', (el) => {
      const style = getComputedStyle(el);
      const parts = style.gridTemplateColumns.split(' ');
      return `${parts[0]} ${parts[3]} ${style.columnGap}`;
    });
    assert.equal(grid, resultGrid, `${width}px result grid`);
    await page.close();
  }
});

test('the content stays within 1216 px, centred', async () => {
  const { page } = await openPage(1600);
  const box = await page.locator('#form').boundingBox();
  assert.equal(Math.round(box.width), 1216);
  assert.equal(Math.round(box.x), (1600 - 1216) / 2);
  await page.close();
});

test('under 620 px dog tiles stack their icon over the text and jobs tiles drop the icon', async () => {
  const { page } = await openPage(600);
  const dogTile = await page.$eval('[data-topic="cloth"]', (el) => getComputedStyle(el).flexDirection);
  assert.equal(dogTile, 'column');
  await page.$eval('[data-topic="lodging"]', (el) => { el.hidden = false; });
  assert.equal(await shown(page, '[data-topic="lodging"] .topic-icon'), false);
  await page.close();

  const wide = await openPage(1000);
  await wide.page.$eval('[data-topic="lodging"]', (el) => { el.hidden = false; });
  assert.ok(await shown(wide.page, '[data-topic="lodging"] .topic-icon'));
  await wide.page.close();
});

test('phone mode hides the descriptor and gives controls a 42 px target under 540 px', async () => {
  const { page } = await openPage(400);
  assert.ok(await shown(page, '.brand-descriptor'));
  await page.$eval('html', (el) => el.classList.add('phone-app'));
  assert.equal(await shown(page, '.brand-descriptor'), false);
  assert.equal(await shown(page, '.brand-divider'), false);
  const heights = await page.$$eval('#referenceOpen, #selectAll, #sort, #mode', (els) =>
    els.map((el) => el.getBoundingClientRect().height));
  assert.ok(heights.every((h) => h >= 42), `heights ${heights}`);
  assert.equal(await page.$eval('html', (el) => getComputedStyle(el).overscrollBehaviorY), 'contain');
  await page.close();
});

test('status dot and feedback box colours follow their state', async () => {
  const { page } = await openPage(1280);
  const dot = (state) => page.$eval('#status', (el, s) => {
    el.className = `status ${s}`;
    return getComputedStyle(el, '::before').backgroundColor;
  }, state);
  assert.equal(await dot('working'), 'rgb(52, 107, 224)');
  assert.equal(await dot('ready'), 'rgb(49, 134, 117)');
  assert.notEqual(await dot(''), 'rgb(52, 107, 224)');

  const box = (state) => page.$eval('#publishFeedback', (el, s) => {
    el.hidden = false;
    el.dataset.state = s;
    return getComputedStyle(el).backgroundColor;
  }, state);
  const neutral = await box('working');
  const posted = await box('posted');
  const uncertain = await box('uncertain');
  assert.equal(await box('error'), uncertain);
  assert.equal(new Set([neutral, posted, uncertain]).size, 3);
  await page.close();
});
