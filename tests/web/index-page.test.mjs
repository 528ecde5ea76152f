// The page template: the regions and ids the scripts rely on, the head the
// server and the window script rely on, and what the strict content policy
// allows (no inline script, style or handler; relative addresses).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';

import { dogTopics } from '../../web/topics.js';
import { jobTopics } from '../../web/jobs.js';

const webDir = new URL('../../web/', import.meta.url);
const html = readFileSync(new URL('index.html', webDir), 'utf8');
const head = html.slice(html.indexOf('<head>'), html.indexOf('</head>'));

const ids = [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
const tagOf = (id) => html.match(new RegExp(`<([a-z0-9]+)\\b[^>]*\\sid="${id}"[^>]*>`))?.[0] ?? '';

test('every element id the scripts use is declared once', () => {
  const required = [
    'dogBrand', 'jobBrand', 'referenceOpen', 'profileOpen',
    'mode', 'title', 'modeDescription',
    'form', 'selectAll', 'topics', 'query', 'searchBtn', 'formHelp',
    'resultTitle', 'count', 'auto', 'sort',
    'status', 'stop',
    'publishFeedback', 'publishMessage', 'publishOriginal',
    'rebuildDrafts', 'draftBatchStatus',
    'completionMessage', 'undoComplete', 'retryCompleted',
    'notice', 'list', 'empty', 'emptyTitle', 'emptyHint', 'loadRow', 'more',
    'answerPanel', 'answerClose', 'questionGist', 'fullQuestion', 'questionBody', 'questionVideos',
    'sourceQuestion', 'retryQuestion', 'editorAccount', 'answerDraft', 'retryResearch', 'applyScenes',
    'draftReferences', 'reviewNote', 'markDone', 'copyAnswer', 'sendAnswer', 'publishHelp', 'answerStatus',
    'referenceDialog', 'referenceTitle', 'referenceClose', 'referenceQuery', 'referenceCount',
    'referenceList', 'moreReferences',
    'profileDialog', 'profileForm', 'profileTitle', 'profileClose', 'profileAccount', 'profileIntro',
    'profileLinkHint', 'profileStatus', 'profileSave',
    'summaryTip',
  ];
  for (const id of required) assert.ok(ids.includes(id), `missing id ${id}`);
  const repeated = ids.filter((id, i) => ids.indexOf(id) !== i);
  assert.deepEqual(repeated, []);
});

test('the elements carry the kind, state and initial text the scripts expect', () => {
  const cases = [
    // [id, fragments of the opening tag, initial text or null]
    ['mode', ['<select'], null],
    ['form', ['<form'], null],
    ['query', ['type="search"', 'maxlength="100"', 'autocomplete="off"', 'placeholder="추가로 찾을 말이 있나요? 예: 강아지옷 이쁜가요"'], null],
    ['searchBtn', ['type="submit"'], '질문 검색'],
    ['selectAll', ['type="button"'], '전체 선택'],
    ['auto', ['type="checkbox"'], null],
    ['status', ['role="status"'], '검색 준비 중'],
    ['stop', [' hidden'], '검색 중지'],
    ['publishFeedback', [' hidden'], null],
    ['publishOriginal', [' hidden', 'target="_blank"', 'noreferrer'], '질문 원문 확인 ↗'],
    ['rebuildDrafts', [' disabled'], '48시간 초안 다시 작성'],
    ['undoComplete', [' hidden'], '되돌리기'],
    ['retryCompleted', [' hidden'], '다시 읽기'],
    ['notice', [' hidden'], null],
    ['loadRow', [' hidden'], null],
    ['emptyTitle', [], '질문을 찾고 있어요'],
    ['emptyHint', [], '검색 결과가 도착하면 이곳에 표시돼요.'],
    ['jobBrand', [' hidden'], '일'],
    ['dogBrand', ['src="icons/brand.png"', 'width="36"', 'height="36"'], null],
    ['answerPanel', [' hidden', 'aria-label="선택한 질문과 답변"'], null],
    ['fullQuestion', ['<details', ' open'], null],
    ['questionVideos', [' hidden'], null],
    ['retryQuestion', [' hidden'], '원문 다시 읽기'],
    ['answerDraft', ['<textarea', 'rows="9"', 'spellcheck="true"'], null],
    ['retryResearch', [' hidden'], '자료 다시 찾기'],
    ['applyScenes', [' hidden'], '읽은 장면을 내 답변에 넣기'],
    ['draftReferences', ['<details', ' hidden'], null],
    ['markDone', ['type="checkbox"'], null],
    ['sendAnswer', ['aria-describedby="publishHelp"'], '게시하기'],
    ['publishHelp', [], '게시하기를 누르면 위 답변이 선택한 아이디로 네이버에 등록돼요.'],
    ['referenceDialog', ['<dialog'], null],
    ['referenceQuery', ['placeholder="궁금한 행동, 질환, 직업명, 기관명"'], null],
    ['profileDialog', ['<dialog'], null],
    ['profileAccount', ['maxlength="80"', 'placeholder="이 기기에 기억할 아이디"'], null],
    ['profileIntro', ['<textarea', 'rows="2"', 'maxlength="160"', ' required'], null],
    ['profileSave', ['type="submit"'], '프로필 저장'],
    ['summaryTip', ['role="tooltip"', ' hidden'], null],
  ];
  for (const [id, fragments, text] of cases) {
    const tag = tagOf(id);
    for (const fragment of fragments) assert.ok(tag.includes(fragment), `${id}: ${fragment} in ${tag}`);
    if (text !== null) {
      const after = html.slice(html.indexOf(tag) + tag.length);
      assert.ok(after.replace(/<[^>]+>/g, '').trimStart().startsWith(text), `${id} starts with ${text}`);
    }
  }
});

test('eight topic tiles, all pressed, the jobs ones hidden at load', () => {
  const tiles = [...html.matchAll(/<button\b[^>]*data-topic="([a-z]+)"[^>]*>/g)];
  assert.deepEqual(tiles.map((m) => m[1]), ['cloth', 'health', 'behavior', 'shop', 'finding', 'lodging', 'wages', 'terms']);
  for (const [tag, key] of tiles) {
    assert.ok(tag.includes('aria-pressed="true"'), key);
    assert.equal(/\shidden[\s>]/.test(tag), ['finding', 'lodging', 'wages', 'terms'].includes(key), `${key} hidden`);
  }
});

test('the tiles show the catalogue: same keys, order, labels and field', () => {
  const tiles = [...html.matchAll(/<button\b[^>]*data-topic="([a-z]+)"[^>]*data-mode="([a-z]+)"[^>]*>[\s\S]*?class="topic-label">([^<]+)</g)]
    .map((m) => [m[1], m[2], m[3]]);
  assert.deepEqual(tiles, [
    ...dogTopics.map((t) => [t.key, 'dog', t.label]),
    ...jobTopics.map((t) => [t.key, 'jobs', t.label]),
  ]);
});

test('the head: title template, window script first, then icon, styles and the module', () => {
  assert.match(head, /<meta charset="utf-8">/i);
  assert.ok(head.includes('<title>지식iN 질문 · 답변 1.18{{titleTag}}</title>'));
  assert.equal(html.split('{{').length - 1, 1, 'the title tag is the only template action');
  const order = [
    '<meta charset',
    'name="viewport" content="width=device-width,initial-scale=1"',
    'name="color-scheme" content="light"',
    '<title>',
    '<script src="window.js"></script>',
    'href="icons/brand.png"',
    'href="style.css"',
    '<script type="module" src="app.js"></script>',
  ];
  const positions = order.map((piece) => head.indexOf(piece));
  assert.ok(positions.every((p) => p >= 0), `all present: ${positions}`);
  assert.deepEqual([...positions].sort((a, b) => a - b), positions);
  assert.match(html, /<html lang="ko">/);
});

test('nothing inline that the content policy would block, and only relative own addresses', () => {
  for (const [script] of html.matchAll(/<script\b[^>]*>[\s\S]*?<\/script>/g)) {
    assert.match(script, /^<script\b[^>]*\ssrc="[^"]+"[^>]*><\/script>$/, script);
  }
  assert.doesNotMatch(html, /<style\b/);
  assert.doesNotMatch(html, /\sstyle="/);
  assert.doesNotMatch(html, /\son[a-z]+="/);
  assert.doesNotMatch(html, /javascript:/i);
  for (const [, attr, url] of html.matchAll(/\s(src|href)="([^"]*)"/g)) {
    if (url.startsWith('https://')) {
      assert.equal(attr, 'href', `outside resource loaded: ${url}`);
      continue;
    }
    assert.ok(!url.startsWith('/') && !url.includes(':'), `relative address: ${url}`);
  }
  // outside links open in a new tab without sending a referrer
  for (const [tag] of html.matchAll(/<a\b[^>]*href="https:[^"]*"[^>]*>/g)) {
    assert.match(tag, /target="_blank"/, tag);
    assert.match(tag, /rel="[^"]*noreferrer[^"]*"/, tag);
  }
});

test('the files the page names are in the embedded folder', () => {
  for (const file of ['style.css', 'icons/brand.png', 'icons/shirt.png', 'icons/health.png', 'icons/behavior.png']) {
    assert.ok(existsSync(new URL(file, webDir)), file);
    assert.ok(html.includes(`"${file}"`), `${file} is used`);
  }
});

test('the icons are 128×128 PNG images', () => {
  for (const name of ['brand', 'shirt', 'health', 'behavior']) {
    const bytes = readFileSync(new URL(`icons/${name}.png`, webDir));
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], name);
    assert.equal(bytes.toString('ascii', 12, 16), 'IHDR', name);
    assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [128, 128], name);
  }
});

test('the committed icons are what the generator draws', () => {
  const out = mkdtempSync(join(tmpdir(), 'icons-'));
  try {
    execFileSync(process.execPath, [new URL('../../scripts/make-icons.mjs', import.meta.url).pathname, out]);
    for (const name of ['brand', 'shirt', 'health', 'behavior']) {
      assert.ok(readFileSync(join(out, `${name}.png`)).equals(readFileSync(new URL(`icons/${name}.png`, webDir))), name);
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});
