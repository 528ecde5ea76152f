#!/usr/bin/env node
// The fake portal and mobile answer pages for publishing tests: one HTTPS
// server on loopback for the portal home, its login page and the site's
// mobile answer form and question pages, with the certificates of
// fake-site.mjs (the CA is sent in the chain). A plain-HTTP control port
// takes the scenario and reports what the pages saw.
//
//   node tests/fakes/portal.mjs DIR
// prints {"https": PORT, "control": PORT, "ca": "DIR/ca.pem"} and serves
// until SIGTERM.
//
// Scenario members (POST /scenario merges them):
//   loggedIn      account shown on the home page ("" shows the login link)
//   loginAs       account the login form signs in as
//   mailDomain    true: the account line carries "@naver.com"
//   editor        "paragraphs" (Smart-Editor-like) or "contenteditable"
//   prefill       text already in the editor
//   cover         true: a dialog covers the register button once typing began
//   reset         true: forget what the pages saw
//   receipt       "ok", "cookie" (AnswerNo 0 with a feedback cookie),
//                 "wrongDoc", "errorCode", "plain" (no JSON type), "hang"
//   showAnswer    false: the question page does not show the answer
//   goToQuestion  true: after registering, the form moves to the question page
//   registerDelayMs  delay before the register reply

import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import { makeCertificates } from './fake-site.mjs';

const scenario = {
  loggedIn: '', loginAs: '', mailDomain: false, editor: 'paragraphs', prefill: '', cover: false,
  receipt: 'ok', showAnswer: true, goToQuestion: false, registerDelayMs: 0,
};
const state = { registers: [], loginPages: 0, logins: 0, formLoads: 0, answers: {} };

const esc = (s) => String(s ?? '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const page = (title, body) => `<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>${esc(title)}</title>
<meta name="viewport" content="width=device-width"><style>body{margin:0;font:16px sans-serif}</style></head><body>${body}</body></html>`;

function home() {
  if (scenario.loggedIn) {
    const line = scenario.loggedIn + (scenario.mailDomain ? '@naver.com' : '');
    return page('NAVER', `<div class="MyView-module__my_info___x"><span class="MyView-module__desc_email___Ab1">${esc(line)}</span></div>`);
  }
  return page('NAVER', `<a class="MyView-module__link_login___z" href="https://nid.naver.com/nidlogin.login?mode=form&amp;url=https%3A%2F%2Fwww.naver.com%2F">NAVER 로그인</a>`);
}

function loginPage(query) {
  state.loginPages += 1;
  state.loginQuery = query;
  return page('로그인', `<form method="post" action="/nidlogin.login?${esc(query)}"><input id="id" name="id" value="">
<button type="submit" id="log.login">로그인</button></form>`);
}

function editorMarkup() {
  const lines = scenario.prefill ? scenario.prefill.split('\n') : [''];
  if (scenario.editor === 'contenteditable') {
    return `<div class="toolbar_area"><div contenteditable="true" style="height:20px">서식</div></div>
<div contenteditable="true" class="answer_editor" style="min-height:200px;border:1px solid #ccc">${lines.map((l) => `<div>${l ? esc(l) : '<br>'}</div>`).join('')}</div>`;
  }
  const paragraphs = lines.map((l) => `<p class="se-text-paragraph">${l ? `<span>${esc(l)}</span>` : '<span class="se-placeholder" aria-hidden="true" contenteditable="false" style="position:absolute;pointer-events:none;color:#999">답변을 입력하세요</span><br>'}</p>`);
  return `<div contenteditable="true" class="se-content" style="min-height:200px"><div class="se-component se-text"><div class="se-section-text">${paragraphs.join('')}</div></div></div>`;
}

function formPage(dir, doc) {
  state.formLoads += 1;
  const cover = scenario.cover
    ? '<div class="layer_auth" style="display:none;position:fixed;inset:0;background:rgba(0,0,0,.4);z-index:10">추가 인증이 필요합니다</div>'
    : '';
  return page('답변하기', `<div class="AnswerEnd_container__q">
<div class="AnswerEnd_editorWrap__k1">${editorMarkup()}</div>
<div class="AnswerEnd_answerButtons__b2"><button type="button" class="AnswerEnd_buttonCancel__c">취소</button>
<button type="button" class="AnswerEnd_buttonSubmit__s9">등록</button></div>${cover}</div>
<script>
document.addEventListener('input', () => {
  document.querySelectorAll('.se-placeholder').forEach((p) => p.remove());
  const layer = document.querySelector('.layer_auth');
  if (layer) layer.style.display = 'block';
});
document.querySelector('.AnswerEnd_buttonSubmit__s9').addEventListener('click', async () => {
  const ps = [...document.querySelectorAll('.se-text-paragraph')];
  const text = ps.length ? ps.map((p) => p.textContent).join('\\n') : document.querySelector('.answer_editor').innerText;
  const reply = await fetch('/api/mobile/answer/register', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ dirId: ${JSON.stringify(dir)}, docId: ${JSON.stringify(doc)}, text }) });
  await reply.text();
  if (${scenario.goToQuestion ? 'true' : 'false'}) location.href = '/qna/dirs/${dir}/docs/${doc}';
});
</script>`);
}

function questionPage(doc) {
  const answers = (state.answers[doc] ?? []).map((text, i) =>
    `<div id="answer_${i + 1}" class="QnaEnd_endAnswerItem__a"><div class="se-main-container">${text.split('\n').map((l) => `<p>${esc(l)}</p>`).join('')}</div></div>`);
  return page('질문', `<div class="QnaEnd_question__q">질문 본문</div>${answers.join('')}`);
}

function receipt(dir, doc) {
  const result = { DocID: Number(doc), DirID: Number(dir), AnswerNo: 321, DetailFeedBackCookie: '' };
  switch (scenario.receipt) {
    case 'cookie': return { AnswerRegisterResult: { ...result, AnswerNo: 0, DetailFeedBackCookie: 'fb=1' } };
    case 'wrongDoc': return { AnswerRegisterResult: { ...result, DocID: Number(doc) + 1 } };
    case 'errorCode': return { AnswerRegisterResult: result, ErrorCode: 'ANSWER_LIMIT' };
    default: return { AnswerRegisterResult: result, ErrorCode: null };
  }
}

function readBody(req) {
  return new Promise((ok) => {
    let data = '';
    req.setEncoding('utf8');
    req.on('data', (c) => { data += c; });
    req.on('end', () => ok(data));
  });
}

async function serve(req, res) {
  const host = (req.headers.host ?? '').replace(/:\d+$/, '');
  const url = new URL(req.url, 'https://' + host);
  const send = (status, type, body, headers = {}) => {
    res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...headers });
    res.end(body);
  };
  const html = (body) => send(200, 'text/html; charset=utf-8', body);
  if (host === 'www.naver.com' && url.pathname === '/') return html(home());
  if (host === 'nid.naver.com' && url.pathname === '/nidlogin.login') {
    if (req.method === 'GET') return html(loginPage(url.search.slice(1)));
    await readBody(req);
    state.logins += 1;
    scenario.loggedIn = scenario.loginAs;
    return send(302, 'text/plain', '', { Location: url.searchParams.get('url') ?? 'https://www.naver.com/' });
  }
  if (host === 'm.kin.naver.com') {
    let m = url.pathname.match(/^\/qna\/dirs\/(\d+)\/docs\/(\d+)\/answer\/?$/);
    if (m && req.method === 'GET') return html(formPage(m[1], m[2]));
    m = url.pathname.match(/^\/qna\/dirs\/(\d+)\/docs\/(\d+)\/?$/);
    if (m && req.method === 'GET') return html(questionPage(m[2]));
    if (url.pathname === '/api/mobile/answer/register' && req.method === 'POST') {
      const body = JSON.parse(await readBody(req));
      state.registers.push(body);
      if (scenario.showAnswer) (state.answers[body.docId] ??= []).push(body.text);
      if (scenario.receipt === 'hang') return; // never answers
      await new Promise((ok) => setTimeout(ok, scenario.registerDelayMs));
      const reply = JSON.stringify(receipt(body.dirId, body.docId));
      return send(200, scenario.receipt === 'plain' ? 'text/plain' : 'application/json;charset=UTF-8', reply);
    }
  }
  send(404, 'text/plain', 'not found');
}

function control(req, res) {
  if (req.method === 'POST' && req.url === '/scenario') {
    return readBody(req).then((body) => {
      const settings = JSON.parse(body || '{}');
      if (settings.reset) Object.assign(state, { registers: [], loginPages: 0, logins: 0, formLoads: 0, answers: {} });
      delete settings.reset;
      Object.assign(scenario, settings);
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(scenario));
    });
  }
  if (req.url === '/state') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    return res.end(JSON.stringify({ ...state, scenario }));
  }
  res.writeHead(404);
  res.end();
}

const dir = process.argv[2];
fs.mkdirSync(dir, { recursive: true });
const certs = makeCertificates(dir);
const chain = fs.readFileSync(certs.cert, 'utf8') + fs.readFileSync(certs.ca, 'utf8');
const server = https.createServer({ key: fs.readFileSync(certs.key), cert: chain }, (req, res) => {
  serve(req, res).catch(() => { try { res.writeHead(500); res.end(); } catch { /* gone */ } });
});
const controlServer = http.createServer(control);
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
await new Promise((ok) => controlServer.listen(0, '127.0.0.1', ok));
process.stdout.write(JSON.stringify({ https: server.address().port, control: controlServer.address().port, ca: path.resolve(certs.ca) }) + '\n');
const stop = () => { server.close(); controlServer.close(); process.exit(0); };
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
