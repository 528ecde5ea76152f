#!/usr/bin/env node
// A fake question site for tests: one HTTPS server on loopback that plays
// the site's desktop host, its mobile host, the portal's video API host and
// its static-content hosts, with a certificate authority made at start by the
// openssl command. A second, plain-HTTP port takes control requests (load a
// scenario, read the request counts). See README.md in this folder.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

export const hosts = {
  desktop: 'kin.naver.com',
  mobile: 'm.kin.naver.com',
  videoApi: 'apis.naver.com',
  // Static-content hosts are any name under these suffixes.
  staticSuffixes: ['.pstatic.net', '.naver.net'],
  // Names in the certificate besides the above.
  extra: ['www.naver.com', 'nid.naver.com', 'other.example', 'redirect.example'],
};

// ---- certificates -----------------------------------------------------------

export function makeCertificates(dir, extraNames = []) {
  fs.mkdirSync(dir, { recursive: true });
  const f = (name) => path.join(dir, name);
  const run = (args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  run(['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=TovelMarro test CA',
    '-keyout', f('ca.key'), '-out', f('ca.pem'),
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  const names = [hosts.desktop, hosts.mobile, hosts.videoApi, ...hosts.staticSuffixes.map((s) => '*' + s),
    ...hosts.extra, ...extraNames, 'localhost'];
  const san = names.map((n) => 'DNS:' + n).concat(['IP:127.0.0.1']).join(',');
  fs.writeFileSync(f('ext.cnf'), `subjectAltName=${san}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`);
  run(['req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=' + hosts.desktop, '-keyout', f('server.key'), '-out', f('server.csr')]);
  run(['x509', '-req', '-in', f('server.csr'), '-CA', f('ca.pem'), '-CAkey', f('ca.key'), '-CAcreateserial',
    '-days', '2', '-extfile', f('ext.cnf'), '-out', f('server.pem')]);
  return { ca: f('ca.pem'), key: f('server.key'), cert: f('server.pem') };
}

// ---- page shapes ------------------------------------------------------------

const esc = (s) => String(s ?? '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

export function listPage(entry) {
  const items = (entry.items ?? []).map((it, i) => {
    const href = it.href ?? `https://${hosts.desktop}/qna/detail.naver?d1id=3&dirId=${it.dirId ?? ''}&docId=${it.id}&qb=x&enc=utf8&section=kin.qna&rank=${i + 1}`;
    return `<li><dl>
<dt><a href="${esc(href)}" class="_nclicks:kin.txt _searchListTitleAnchor" target="_blank">${esc(it.title ?? '')}</a></dt>
<dd class="txt_inline">${esc(it.date ?? '2025.03.10.')}</dd>
<dd>${esc(it.excerpt ?? '')}</dd>
<dd class="txt_block"><span class="inner"><a href="#">${esc(it.dirName ?? '반려동물')}</a></span></dd>
</dl></li>`;
  }).join('\n');
  const page = Number(entry.page ?? 1);
  const next = entry.more ? `<a href="/search/list.naver?query=${encodeURIComponent(entry.query ?? '')}&page=${page + 1}&section=qna">${page + 1}</a>` : '';
  const none = entry.noResults ? `<p class="info_none">'${esc(entry.query ?? '')}'에 대한 검색결과가 없습니다.</p>` : '';
  const list = (entry.items ?? []).length > 0 || entry.emptyList ? `<ul class="basic1">\n${items}\n</ul>` : '';
  return `<!DOCTYPE html><html lang="ko"><head><meta charset="utf-8"><title>지식iN 검색</title></head>
<body><div id="wrap"><div id="s_content">${none}${list}
<div class="paginate"><strong>${page}</strong>${next}</div></div></div></body></html>`;
}

export function nextData(q, docId) {
  const question = {
    docId: Number(docId), dirId: Number(q.dirId ?? 0), dirName: q.dirName ?? '반려동물',
    title: q.title ?? '', writeTime: writeTimeOf(q), contents: q.contents ?? '',
  };
  if ('answerable' in q) question.answerable = q.answerable;
  const queries = [{ state: { data: { other: true } } }, { state: { data: { detail: { question } } } }];
  return { props: { pageProps: { dehydratedState: { queries } } }, page: '/qna/dirs/[dirId]/docs/[docId]' };
}

export function mobilePage(q, docId) {
  const json = q.nextData !== undefined ? (typeof q.nextData === 'string' ? q.nextData : JSON.stringify(q.nextData))
    : JSON.stringify(nextData(q, docId));
  const safe = json.replace(/<\//g, '<\\/');
  return `<!DOCTYPE html><html lang="ko"><head><meta charset="utf-8"><title>${esc(q.title ?? '')}</title>
<script src="/static/app.js"></script></head><body><div id="__next"><h1>${esc(q.title ?? '')}</h1></div>
<script id="__NEXT_DATA__" type="application/json">${safe}</script></body></html>`;
}

export function desktopPage(q) {
  return `<!DOCTYPE html><html lang="ko"><head><meta charset="utf-8"><title>${esc(q.title ?? '')} : 지식iN</title>
<script>var x = "<div class='questionDetail'>not this</div>";</script></head>
<body><div class="question-content"><div class="c-heading _questionContentsArea">
<div class="c-heading__title"><div class="title">${esc(q.title ?? '')}</div></div>
<div class="c-heading__content _endContents"><div class="questionDetail">${q.contents ?? ''}</div></div>
</div></div><div class="answerArea"><div class="answer-content__item">답변 내용</div></div></body></html>`;
}

function writeTimeOf(q) {
  if (q.writeTime !== undefined) return q.writeTime;
  if (q.ageMinutes !== undefined) return Date.now() - Math.round(q.ageMinutes * 60000);
  return Date.now() - 30 * 60000;
}

// ---- the server -------------------------------------------------------------

export class FakeSite {
  constructor() {
    this.scenario = {};
    this.resetStats();
  }

  resetStats() {
    this.stats = { total: 0, byKind: {}, inFlight: {}, maxInFlight: {}, log: [] };
  }

  load(scenario) {
    this.scenario = scenario ?? {};
    this.resetStats();
  }

  async start({ port = 0, controlPort = 0, dir } = {}) {
    this.dir = dir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'fake-site-'));
    const certs = makeCertificates(this.dir);
    this.caFile = certs.ca;
    this.https = https.createServer({ key: fs.readFileSync(certs.key), cert: fs.readFileSync(certs.cert) },
      (req, res) => this.serve(req, res));
    this.https.keepAliveTimeout = 30000;
    this.control = http.createServer((req, res) => this.serveControl(req, res));
    await new Promise((ok) => this.https.listen(port, '127.0.0.1', ok));
    await new Promise((ok) => this.control.listen(controlPort, '127.0.0.1', ok));
    this.port = this.https.address().port;
    this.controlPort = this.control.address().port;
    return this.info();
  }

  info() {
    const names = [hosts.desktop, hosts.mobile, hosts.videoApi, ...hosts.extra, 'video.pstatic.net',
      'v.pstatic.net', 'mvod.pstatic.net', 'cdn.naver.net', ...(this.scenario.connectHosts ?? [])];
    return {
      port: this.port, controlPort: this.controlPort, caFile: this.caFile,
      connectTo: names.map((n) => `${n}:443:127.0.0.1:${this.port}`).join(','),
    };
  }

  close() {
    this.https?.closeAllConnections?.();
    this.https?.close();
    this.control?.close();
  }

  kindOf(host, pathname) {
    if (host === hosts.desktop && pathname === '/search/list.naver') return 'list';
    if (host === hosts.desktop && pathname === '/qna/detail.naver') return 'desktop';
    if (host === hosts.mobile && /^\/qna\/dirs\/[^/]+\/docs\/[^/]+$/.test(pathname)) return 'mobile';
    if (host === hosts.videoApi && pathname.startsWith('/rmcnmv/rmcnmv/vod/play/v2.0/')) return 'play';
    if (hosts.staticSuffixes.some((s) => host.endsWith(s))) return 'video';
    return 'other';
  }

  async serve(req, res) {
    const host = String(req.headers.host ?? '').replace(/:\d+$/, '').toLowerCase();
    const url = new URL(req.url, `https://${host || 'localhost'}`);
    const kind = this.kindOf(host, url.pathname);
    const s = this.stats;
    s.total++;
    s.byKind[kind] = (s.byKind[kind] ?? 0) + 1;
    s.inFlight[kind] = (s.inFlight[kind] ?? 0) + 1;
    s.maxInFlight[kind] = Math.max(s.maxInFlight[kind] ?? 0, s.inFlight[kind]);
    s.log.push({ kind, host, path: url.pathname, query: url.search, range: req.headers.range ?? '',
      userAgent: req.headers['user-agent'] ?? '', accept: req.headers.accept ?? '',
      acceptLanguage: req.headers['accept-language'] ?? '', conn: req.socket.remotePort, at: Date.now() });
    let finished = false;
    const done = () => {
      if (!finished) { finished = true; s.inFlight[kind]--; }
    };
    res.on('close', done);
    try {
      const chunks = [];
      for await (const c of req) chunks.push(c);
      const requestBody = Buffer.concat(chunks).toString('utf8');
      if (requestBody) s.log[s.log.length - 1].body = requestBody;
      s.log[s.log.length - 1].method = req.method;
      let reply = this.route(kind, host, url, req);
      if (reply.echo) reply = { ...reply, body: JSON.stringify({ method: req.method, body: requestBody, contentType: req.headers['content-type'] ?? '' }) };
      const delay = reply.delayMs ?? this.scenario.delayMs ?? 0;
      if (delay > 0) await new Promise((ok) => setTimeout(ok, delay));
      if (res.destroyed) return done();
      if (reply.stream) return reply.stream(res, done);
      const headers = { 'Content-Type': 'text/html; charset=utf-8', ...(reply.headers ?? {}) };
      const body = Buffer.from(reply.repeat ? String(reply.repeat.text ?? 'x').repeat(reply.repeat.times ?? 1) : (reply.body ?? ''));
      if (reply.breakAfter !== undefined) {
        // Promise more than is sent, then cut the connection.
        headers['Content-Length'] = String(body.length + 1000);
        res.writeHead(reply.status ?? 200, headers);
        res.write(body.subarray(0, reply.breakAfter));
        setTimeout(() => res.destroy(), 20);
        return;
      }
      headers['Content-Length'] = String(body.length);
      res.writeHead(reply.status ?? 200, headers);
      // Out of flight from here: the client cannot see the end before this.
      done();
      res.end(body);
    } catch (err) {
      res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end(String(err?.stack ?? err));
    }
  }

  route(kind, host, url, req) {
    const sc = this.scenario;
    for (const r of sc.routes ?? []) {
      if ((r.host ?? host) === host && r.path === url.pathname) return r;
    }
    if (kind === 'list') {
      const q = url.searchParams;
      const match = (sc.lists ?? []).find((l) => (l.query === undefined || l.query === '*' || l.query === q.get('query'))
        && (l.sort === undefined || l.sort === q.get('sort')) && (l.page === undefined || String(l.page) === q.get('page')));
      if (!match) return { status: 200, body: listPage({ query: q.get('query'), noResults: true }) };
      if (match.html !== undefined) return { ...match, body: match.html };
      return { ...match, body: listPage({ ...match, query: q.get('query'), page: Number(q.get('page') ?? 1) }) };
    }
    if (kind === 'mobile') {
      const [, , , dirId, , docId] = url.pathname.split('/');
      const q = sc.questions?.[docId];
      if (!q) return { status: 404, body: 'no such question' };
      if (q.mobileStatus) return { status: q.mobileStatus, body: 'refused', delayMs: q.delayMs };
      if (q.mobileHtml !== undefined) return { status: 200, body: q.mobileHtml, delayMs: q.delayMs };
      return { status: 200, body: mobilePage({ dirId, ...q }, docId), delayMs: q.delayMs };
    }
    if (kind === 'desktop') {
      const q = sc.questions?.[url.searchParams.get('docId')];
      if (!q) return { status: 404, body: 'no such question' };
      if (q.desktopStatus) return { status: q.desktopStatus, body: 'refused', delayMs: q.delayMs };
      if (q.desktopHtml !== undefined) return { status: 200, body: q.desktopHtml, delayMs: q.delayMs };
      return { status: 200, body: desktopPage(q), delayMs: q.delayMs };
    }
    if (kind === 'play') {
      const id = url.pathname.split('/').pop();
      const p = sc.play?.[id];
      if (!p || (p.key !== undefined && p.key !== url.searchParams.get('key'))) return { status: 404, body: '{}', headers: { 'Content-Type': 'application/json' } };
      const list = (p.videos ?? []).map((v) => ({ source: v.source, encodingOption: { height: v.height ?? 0, width: v.width ?? 0 } }));
      return { status: p.status ?? 200, body: p.body ?? JSON.stringify({ meta: {}, videos: { list } }), headers: { 'Content-Type': 'application/json;charset=UTF-8' }, delayMs: p.delayMs };
    }
    if (kind === 'video') {
      const v = sc.videos?.[url.pathname];
      if (!v) return { status: 404, body: 'not found', headers: { 'Content-Type': 'text/plain' } };
      return { delayMs: v.delayMs, stream: (res, done) => serveVideo(req, res, v, done) };
    }
    return { status: 404, body: 'not found', headers: { 'Content-Type': 'text/plain' } };
  }

  async serveControl(req, res) {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    const body = Buffer.concat(chunks).toString('utf8');
    const reply = (status, value) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value) + '\n');
    };
    if (req.method === 'GET' && req.url === '/stats') return reply(200, this.stats);
    if (req.method === 'GET' && req.url === '/info') return reply(200, this.info());
    if (req.method === 'POST' && req.url === '/reset') { this.resetStats(); return reply(200, {}); }
    if (req.method === 'POST' && req.url === '/scenario') {
      try { this.load(JSON.parse(body)); } catch (err) { return reply(400, { error: String(err) }); }
      return reply(200, {});
    }
    reply(404, { error: 'unknown control path' });
  }
}

// The deterministic bytes of a fake video: byte i is i mod 251.
export function videoByte(i) { return i % 251; }

function serveVideo(req, res, v, done) {
  const size = v.bytes ?? 1024;
  const type = v.type ?? 'video/mp4';
  let start = 0, end = size - 1, status = 200;
  const headers = { 'Content-Type': type, 'Accept-Ranges': 'bytes' };
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
  if (range && v.ranges !== false) {
    if (range[1] === '') { start = Math.max(0, size - Number(range[2])); }
    else { start = Number(range[1]); if (range[2] !== '') end = Math.min(end, Number(range[2])); }
    if (start >= size || start > end) {
      res.writeHead(416, { 'Content-Range': `bytes */${size}`, 'Content-Type': 'text/plain' });
      return res.end();
    }
    status = 206;
    headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
  }
  headers['Content-Length'] = String(end - start + 1);
  res.writeHead(v.status ?? status, headers);
  const chunk = 64 * 1024;
  let at = start;
  const pump = () => {
    if (at > end) return;
    while (at <= end) {
      const n = Math.min(chunk, end - at + 1);
      const buf = Buffer.allocUnsafe(n);
      for (let k = 0; k < n; k++) buf[k] = (at + k) % 251;
      at += n;
      if (!res.write(buf)) { res.once('drain', pump); return; }
    }
    done();
    res.end();
  };
  pump();
}

// Started as a program: prints one JSON line {port, controlPort, caFile,
// connectTo} and serves until stdin closes or a signal ends it.
if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const opt = (name) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : undefined; };
  const site = new FakeSite();
  const scenarioFile = opt('--scenario');
  if (scenarioFile) site.load(JSON.parse(fs.readFileSync(scenarioFile, 'utf8')));
  const info = await site.start({ port: Number(opt('--port') ?? 0), controlPort: Number(opt('--control-port') ?? 0), dir: opt('--dir') });
  process.stdout.write(JSON.stringify(info) + '\n');
  const stop = () => { site.close(); process.exit(0); };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  if (args.includes('--exit-on-stdin-close')) {
    process.stdin.on('end', stop);
    process.stdin.on('close', stop);
    process.stdin.resume();
  }
}
