// Result list rendering in real Chromium against the real program: the time
// from one merged search reply arriving to the list being rendered, first
// for 500 new rows, then for re-renders of the same 500 rows as further
// replies merge into them. Prints milliseconds per render from one run.
//
//   node bench/render-list.mjs            (TOVELMARRO_BIN names the program)
//
// The search replies are played by the benchmark: a page of the site holds
// ten questions, so a 500-row reply cannot come from the site. Everything
// else (the page, its modules, "completed") is the real program. Target:
// under 8 ms per re-render of 500 rows.

import { openApp } from '../tests/browser/harness.mjs';

const rows = 500;
const batches = 3;
const target = 8;
const focusRounds = 30;

function reply(now) {
  const items = [];
  for (let i = 0; i < rows; i++) {
    const id = String(100000 + i);
    items.push({
      id,
      title: `강아지 옷 사이즈 질문 ${i} 말티즈 3kg인데 S와 M 중 어떤 게 맞을까요`,
      link: `https://kin.naver.com/qna/detail.naver?dirId=1&docId=${id}`,
      excerpt: `우리 강아지가 겨울에 산책할 때 입을 패딩을 찾고 있어요. 목둘레는 ${20 + (i % 9)}cm 정도예요.`,
      date: '12.15 10:00',
      postedAt: now - (i + 1) * 60000,
    });
  }
  return { items, more: false };
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = values.reduce((sum, v) => sum + v, 0) / values.length;
  return { n: values.length, median: pick(0.5), p90: pick(0.9), max: sorted[sorted.length - 1], mean };
}

const fmt = (v) => v.toFixed(2).padStart(7);

async function main() {
  const app = await openApp({
    async beforeLoad(page) {
      const body = JSON.stringify(reply(Date.now()));
      await page.route(/\/search$/, (route) =>
        route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body }));
      // Times each merged reply: from the moment its body is parsed to the end
      // of the script work it triggers (the list's counter is rewritten by
      // every render, so a mutation observer on it fires right after), and
      // again after style and layout are forced.
      await page.addInitScript(() => {
        const samples = [];
        window.renderSamples = samples;
        const json = Response.prototype.json;
        Response.prototype.json = function () {
          return json.call(this).then((data) => {
            window.replyArrived = performance.now();
            return data;
          });
        };
        document.addEventListener('DOMContentLoaded', () => {
          const count = document.getElementById('count');
          new MutationObserver(() => {
            if (window.replyArrived === undefined) return;
            const script = performance.now() - window.replyArrived;
            void document.body.offsetHeight;
            const layout = performance.now() - window.replyArrived;
            samples.push({ rows: document.querySelectorAll('#list .record').length, script, layout, focus: window.focusRound === true });
            window.replyArrived = undefined;
          }).observe(count, { childList: true, characterData: true, subtree: true });
        });
      });
    },
  });
  try {
    const { page } = app;
    await page.waitForFunction(() => /검색 완료|일부 검색 미완료/.test(document.getElementById('status').textContent),
      null, { timeout: 30000 });
    for (let i = 1; i < batches; i++) {
      await page.click('#more');
      await page.waitForFunction(() => /검색 완료|일부 검색 미완료/.test(document.getElementById('status').textContent) &&
        document.getElementById('stop').hidden, null, { timeout: 30000 });
    }
    // Re-renders without a merge: the window's focus makes the completion
    // tracker read the marks again and redraw the list.
    for (let i = 0; i < focusRounds; i++) {
      const before = await page.evaluate(() => window.renderSamples.length);
      await page.evaluate(() => {
        window.focusRound = true;
        window.dispatchEvent(new Event('focus'));
      });
      await page.waitForFunction((n) => window.renderSamples.length > n, before);
    }
    const samples = await page.evaluate(() => window.renderSamples);
    const shown = await page.$$eval('#list .record', (list) => list.length);
    if (shown !== rows) throw new Error(`expected ${rows} rows, the list shows ${shown}`);
    const merged = samples.filter((s) => !s.focus && s.rows === rows);
    const [first, ...again] = merged;
    const alone = samples.filter((s) => s.focus && s.rows === rows);
    if (!first || again.length === 0 || alone.length < focusRounds) throw new Error(`too few samples: ${JSON.stringify(samples)}`);
    const line = (name, values) => {
      const script = stats(values.map((s) => s.script));
      const layout = stats(values.map((s) => s.layout));
      console.log(`  ${name} (${script.n}):`);
      console.log(`    script       median ${fmt(script.median)} ms, p90 ${fmt(script.p90)} ms, max ${fmt(script.max)} ms`);
      console.log(`    with layout  median ${fmt(layout.median)} ms, p90 ${fmt(layout.p90)} ms, max ${fmt(layout.max)} ms`);
      return script;
    };
    console.log(`render-list: ${rows} rows, Chromium ${app.browser.version()}, one run`);
    console.log(`  first merged reply, ${rows} new rows: script ${fmt(first.script)} ms, with layout ${fmt(first.layout)} ms`);
    line(`merged reply of the same ${rows} questions (merge + re-render)`, again);
    const render = line(`re-render of ${rows} rows alone (focus refresh)`, alone);
    console.log(`  target: re-render under ${target} ms -> median ${render.median < target ? 'met' : 'NOT met'}` +
      ` (${(render.median / target).toFixed(2)} of the target)`);
  } finally {
    await app.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
