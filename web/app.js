// The page's main module: the search form, one search pass at a time sent to
// "search" in batches, the merged result list with its 48-hour expiry, the
// failure notice, the 10-minute refresh, the field switch and the batch
// rebuild of drafts. The pass rules live in search-pass.js; this module keeps
// the page state in one object and renders from it.

import { plan, sourceLink } from './topics.js';
import {
  batchSize, refreshPeriodMs, createPass, numberJobs, mergeReply, pruneExpired, shownRows, groupLabel,
  rowExcerpt, orderedGroups, batchStatus, emptyState, failureText, runBatch, SearchError, genericSearchError,
} from './search-pass.js';
import { completionTracker } from './completed.js';
import { getQuestion, forgetQuestion } from './question-data.js';
import { attachSummaries } from './summary.js';
import { answerWorkspace } from './editor.js';
// The reference desk's dialog is optional: the list works whether or not the
// module offers it yet.
import * as referenceDesk from './reference-view.js';

const $ = (id) => document.getElementById(id);
const el = {
  mode: $('mode'),
  dogBrand: $('dogBrand'),
  jobBrand: $('jobBrand'),
  description: $('modeDescription'),
  form: $('form'),
  topics: $('topics'),
  selectAll: $('selectAll'),
  query: $('query'),
  searchBtn: $('searchBtn'),
  help: $('formHelp'),
  count: $('count'),
  auto: $('auto'),
  sort: $('sort'),
  status: $('status'),
  stop: $('stop'),
  rebuild: $('rebuildDrafts'),
  rebuildStatus: $('draftBatchStatus'),
  notice: $('notice'),
  list: $('list'),
  empty: $('empty'),
  emptyTitle: $('emptyTitle'),
  emptyHint: $('emptyHint'),
  loadRow: $('loadRow'),
  more: $('more'),
  markDone: $('markDone'),
  tip: $('summaryTip'),
};

const fields = {
  dog: {
    description: '강아지·반려견·애견이라는 표현과 애견샵 이용 질문을 함께 찾아보세요.',
    placeholder: '예: 강아지옷 이쁜가요',
  },
  jobs: {
    description: '구직·채용, 직무, 직장생활과 건설 현장에 관한 질문을 찾아보세요.',
    placeholder: '예: 평택 숙식 제공, 노가다 일당, 야리끼리',
  },
};

const helpTexts = {
  none: '검색할 주제를 하나 이상 골라 주세요.',
  dirty: '바꾼 조건으로 찾으려면 ‘질문 검색’을 눌러 주세요.',
  plain: '검색어를 비워 두면 선택한 주제의 여러 표현을 함께 검색해요.',
};

const state = {
  mode: 'dog',
  texts: { dog: '', jobs: '' },
  pass: null,
  rows: new Map(),
  refreshTimer: 0,
  expiryTimer: 0,
  rebuild: null,
};

const completions = completionTracker(() => render());
const workspace = answerWorkspace(el.list, () => completions.refresh());
const tooltip = attachSummaries(el.list, el.tip, () => state.mode);
referenceDesk.initReferenceDesk?.(() => state.mode);

// ---- form ----

function modeTiles() {
  return [...el.topics.querySelectorAll('.topic[data-topic]')].filter((tile) => tile.dataset.mode === state.mode);
}

function selectedKeys() {
  return modeTiles().filter((tile) => tile.getAttribute('aria-pressed') === 'true').map((tile) => tile.dataset.topic);
}

function formDirty() {
  const pass = state.pass;
  if (!pass) return true;
  const keys = selectedKeys();
  return el.query.value.trim() !== pass.query ||
    keys.length !== pass.selected.length || keys.some((key, i) => key !== pass.selected[i]);
}

function updateForm() {
  const tiles = modeTiles();
  const pressed = tiles.filter((tile) => tile.getAttribute('aria-pressed') === 'true').length;
  el.selectAll.disabled = pressed === tiles.length;
  el.searchBtn.disabled = pressed === 0;
  const dirty = formDirty() && state.pass !== null;
  el.help.textContent = pressed === 0 ? helpTexts.none : dirty ? helpTexts.dirty : helpTexts.plain;
  el.help.classList.toggle('attention', pressed > 0 && dirty);
}

el.topics.addEventListener('click', (event) => {
  const tile = event.target instanceof Element ? event.target.closest('.topic[data-topic]') : null;
  if (!tile) return;
  tile.setAttribute('aria-pressed', tile.getAttribute('aria-pressed') === 'true' ? 'false' : 'true');
  updateForm();
});

el.selectAll.addEventListener('click', () => {
  for (const tile of modeTiles()) tile.setAttribute('aria-pressed', 'true');
  updateForm();
});

el.query.addEventListener('input', updateForm);

el.form.addEventListener('submit', (event) => {
  event.preventDefault();
  startPass(false);
});

el.sort.addEventListener('change', () => startPass(false));

// ---- status ----

function setStatus(text, kind = '') {
  el.status.textContent = text;
  el.status.classList.toggle('working', kind === 'working');
  el.status.classList.toggle('ready', kind === 'ready');
}

function clockText(date) {
  return date.toLocaleTimeString('ko-KR', { hour: 'numeric', minute: '2-digit' });
}

// ---- passes ----

function cancelRebuild() {
  state.rebuild?.abort();
}

function startPass(refresh) {
  cancelRebuild();
  const selected = selectedKeys();
  if (selected.length === 0) return;
  const query = el.query.value.trim();
  const sort = el.sort.value;
  const previous = state.pass;
  previous?.controller?.abort();
  const jobs = numberJobs(plan(selected, query, state.mode));
  const pass = createPass({
    mode: state.mode, selected, query, sort, jobs, previous, refresh: refresh && previous !== null,
  });
  el.rebuildStatus.textContent = '';
  state.pass = pass;
  completions.refresh();
  updateForm();
  updateNotice();
  scheduleRefresh();
  loadBatch();
}

async function postSearch(job, sort, signal) {
  const reply = await fetch('search', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ query: job.query, page: job.page, sort }),
    signal,
  });
  let data = null;
  try {
    data = await reply.json();
  } catch {
    data = null;
  }
  if (!reply.ok) {
    const message = typeof data?.message === 'string' && data.message ? data.message : genericSearchError;
    throw new SearchError(message, reply.status);
  }
  if (!data || typeof data !== 'object') throw new SearchError(genericSearchError, reply.status);
  return data;
}

async function loadBatch() {
  const pass = state.pass;
  if (!pass || pass.busy || pass.queue.length === 0) return;
  pass.busy = true;
  pass.stopped = false;
  const controller = new AbortController();
  pass.controller = controller;
  const batch = pass.queue.splice(0, pass.refresh ? pass.refreshCount : batchSize);
  render();
  setStatus(`${pass.refresh ? '자동 갱신' : '질문 검색'} 중 · 검색 목록 ${batch.length}개`, 'working');
  const current = () => state.pass === pass;

  const result = await runBatch(batch, {
    post: (job, signal) => postSearch(job, pass.sort, signal),
    signal: controller.signal,
    current,
    onReply(job, reply, answered) {
      mergeReply(pass, job, job.page, reply, Date.now(), forgetQuestion);
      setStatus(`조회 중 · ${answered} / ${batch.length}개 검색 목록 완료`, 'working');
      render();
    },
    onFailure(job, message, halts) {
      pass.failures.push({ job, error: message });
      if (halts) pass.blocked = true;
      updateNotice();
    },
  });

  if (!current()) return;
  pass.queue.unshift(...result.unfinished);
  pass.busy = false;
  pass.refresh = false;
  pass.controller = null;
  if (controller.signal.aborted) pass.stopped = true;
  if (result.answered > 0) pass.last = clockText(new Date());
  setStatus(batchStatus(pass), pass.items.size > 0 ? 'ready' : '');
  updateNotice();
  render();
  scheduleRefresh();
}

el.more.addEventListener('click', () => loadBatch());
el.stop.addEventListener('click', () => state.pass?.controller?.abort());

// ---- failure notice ----

const notice = (() => {
  const text = document.createElement('span');
  const retry = document.createElement('button');
  retry.type = 'button';
  retry.textContent = '다시 시도';
  const link = document.createElement('a');
  link.target = '_blank';
  link.rel = 'noopener noreferrer';
  link.referrerPolicy = 'no-referrer';
  link.textContent = '네이버에서 보기 ↗';
  el.notice.replaceChildren(text, retry, link);
  retry.addEventListener('click', () => {
    const pass = state.pass;
    if (!pass || pass.busy) return;
    pass.queue.unshift(...pass.failures.map((failure) => failure.job));
    pass.failures = [];
    pass.blocked = false;
    updateNotice();
    loadBatch();
  });
  return { text, retry, link };
})();

function updateNotice() {
  const pass = state.pass;
  const failures = pass?.failures ?? [];
  el.notice.hidden = failures.length === 0;
  if (failures.length === 0) return;
  notice.text.textContent = failureText(failures);
  notice.retry.disabled = pass.busy;
  const first = failures[0].job;
  notice.link.href = sourceLink(first.query, pass.sort, first.page);
}

// ---- refresh ----

function scheduleRefresh() {
  clearTimeout(state.refreshTimer);
  state.refreshTimer = 0;
  if (!el.auto.checked) return;
  state.refreshTimer = setTimeout(() => {
    state.refreshTimer = 0;
    const pass = state.pass;
    if (pass && !pass.busy && !pass.blocked && !pass.stopped && !formDirty()) startPass(true);
    else scheduleRefresh();
  }, refreshPeriodMs);
}

el.auto.addEventListener('change', scheduleRefresh);

// ---- rendering ----

function createRow(item) {
  const row = document.createElement('a');
  row.className = 'record';
  row.target = '_blank';
  row.rel = 'noopener noreferrer';
  row.referrerPolicy = 'no-referrer';
  row.dataset.doc = item.id;
  row.setAttribute('aria-expanded', 'false');
  row.setAttribute('aria-controls', 'answerPanel');
  const tags = document.createElement('span');
  tags.className = 'record-tags';
  const draft = document.createElement('span');
  draft.className = 'row-draft';
  tags.append(draft);
  const main = document.createElement('span');
  main.className = 'record-main';
  const title = document.createElement('span');
  title.className = 'record-title';
  const excerpt = document.createElement('span');
  excerpt.className = 'record-excerpt';
  main.append(title, excerpt);
  const date = document.createElement('span');
  date.className = 'record-date';
  const arrow = document.createElement('span');
  arrow.className = 'record-arrow';
  arrow.setAttribute('aria-hidden', 'true');
  row.append(tags, main, date, arrow);
  return { row, tags, draft, title, excerpt, date, shown: { link: null, title: null, excerpt: null, date: null, tags: -1, label: null } };
}

function updateRow(view, item) {
  const { shown } = view;
  if (shown.link !== item.link) {
    view.row.href = item.link;
    shown.link = item.link;
  }
  if (shown.title !== item.title) {
    view.title.textContent = item.title;
    view.row.setAttribute('aria-label', `${item.title} · 질문과 답변 초안 열기`);
    shown.title = item.title;
  }
  const excerpt = rowExcerpt(state.mode, item);
  if (shown.excerpt !== excerpt) {
    view.excerpt.textContent = excerpt;
    view.excerpt.hidden = !excerpt;
    if (excerpt) view.excerpt.title = excerpt;
    else view.excerpt.removeAttribute('title');
    shown.excerpt = excerpt;
  }
  const date = item.date || '—';
  if (shown.date !== date) {
    view.date.textContent = date;
    shown.date = date;
  }
  if (shown.tags !== item.groups.size) {
    const tags = orderedGroups(item.groups).map((key) => {
      const tag = document.createElement('span');
      tag.className = 'tag';
      tag.dataset.topic = key;
      tag.textContent = groupLabel(key);
      return tag;
    });
    view.tags.replaceChildren(...tags, view.draft);
    shown.tags = item.groups.size;
  }
  setLabel(view, workspace.prepareRow(item));
}

function setLabel(view, label) {
  const text = String(label ?? '');
  if (view.shown.label !== text) {
    view.draft.textContent = text;
    view.draft.hidden = !text;
    view.shown.label = text;
  }
}

function render() {
  const pass = state.pass;
  clearTimeout(state.expiryTimer);
  state.expiryTimer = 0;
  if (pass) {
    const delay = pruneExpired(pass, Date.now());
    if (delay !== null) state.expiryTimer = setTimeout(render, delay);
  }

  const items = shownRows(pass, completions);
  const ids = new Set(items.map((item) => item.id));
  if (workspace.id && !ids.has(workspace.id)) workspace.close();

  for (const [id, view] of state.rows) {
    if (!ids.has(id)) {
      view.row.remove();
      state.rows.delete(id);
    }
  }
  const wanted = [];
  for (const item of items) {
    let view = state.rows.get(item.id);
    if (!view) {
      view = createRow(item);
      state.rows.set(item.id, view);
    }
    updateRow(view, item);
    wanted.push(view.row);
    if (workspace.id === item.id && workspace.panel) wanted.push(workspace.panel);
  }
  const keep = new Set(wanted);
  for (const node of [...el.list.children]) if (!keep.has(node)) node.remove();
  let cursor = el.list.firstChild;
  for (const node of wanted) {
    if (node === cursor) cursor = cursor.nextSibling;
    else el.list.insertBefore(node, cursor);
  }

  tooltip.afterRender();
  el.rebuild.disabled = items.length === 0 || state.rebuild !== null;
  el.count.textContent = items.length.toLocaleString('ko-KR');

  el.empty.hidden = items.length > 0;
  if (items.length === 0) {
    const { title, hint } = emptyState(pass, completions.ready);
    el.emptyTitle.textContent = title;
    el.emptyHint.textContent = hint;
  }
  el.loadRow.hidden = !pass || pass.busy || pass.queue.length === 0 || pass.blocked;
  el.stop.hidden = !pass?.busy;
  if (pass && !el.notice.hidden) notice.retry.disabled = pass.busy;
}

el.list.addEventListener('click', (event) => {
  const row = event.target instanceof Element ? event.target.closest('a.record') : null;
  if (!row || !el.list.contains(row)) return;
  if (event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
  const item = state.pass?.items.get(row.dataset.doc);
  if (!item) return;
  event.preventDefault();
  workspace.open(row, item);
});

el.markDone.addEventListener('change', () => {
  if (!el.markDone.checked) return;
  const item = workspace.id ? state.pass?.items.get(workspace.id) : null;
  if (item) completions.mark(item);
  else el.markDone.checked = false;
});

// ---- draft rebuild ----

async function rebuildDrafts() {
  const pass = state.pass;
  if (!pass || !completions.ready || state.rebuild) return;
  const mode = state.mode;
  const items = [...pass.items.values()].filter((item) => !completions.has(item.id) && item.answerable !== false);
  if (items.length === 0) {
    el.rebuildStatus.textContent = '대상 질문이 없어요.';
    return;
  }
  const controller = new AbortController();
  state.rebuild = controller;
  const { signal } = controller;
  render();
  const counts = new Map();
  const count = (label) => counts.set(label, (counts.get(label) ?? 0) + 1);
  const label = (item, force = false) => {
    const text = workspace.prepareRow(item, force);
    const view = state.rows.get(item.id);
    if (view) setLabel(view, text);
    return text;
  };
  let next = 0;
  let done = 0;
  el.rebuildStatus.textContent = `질문 원문 확인 0 / ${items.length}`;

  async function worker() {
    while (next < items.length && !signal.aborted) {
      const item = items[next++];
      try {
        forgetQuestion(item.link);
        const data = await getQuestion(item.link, item.title, signal);
        if (signal.aborted) return;
        label(item, true);
        await workspace.ensureResearch(item, data, signal, true);
        if (mode === 'jobs') await workspace.checkJobMeaning(item, data, signal);
        if (signal.aborted) return;
        count(label(item));
      } catch {
        if (signal.aborted) return;
        count('원문 확인 실패');
      }
      done += 1;
      el.rebuildStatus.textContent = `질문 원문 확인 ${done} / ${items.length}`;
    }
  }

  await Promise.all([worker(), worker()]);
  if (state.rebuild === controller) state.rebuild = null;
  if (signal.aborted) return;
  el.rebuildStatus.textContent = [...counts].map(([text, n]) => `${text} ${n}건`).join(' · ');
  render();
}

el.rebuild.addEventListener('click', () => rebuildDrafts());

// ---- field switch ----

function switchField(mode) {
  state.texts[state.mode] = el.query.value;
  state.pass?.controller?.abort();
  clearTimeout(state.refreshTimer);
  clearTimeout(state.expiryTimer);
  state.refreshTimer = 0;
  state.expiryTimer = 0;
  cancelRebuild();
  state.rebuild = null;
  state.pass = null;
  tooltip.close();
  workspace.setMode(mode);
  completions.clearFeedback();
  for (const view of state.rows.values()) view.row.remove();
  state.rows.clear();
  el.list.replaceChildren();

  state.mode = mode;
  const field = fields[mode];
  el.dogBrand.hidden = mode === 'jobs';
  el.jobBrand.hidden = mode !== 'jobs';
  el.description.textContent = field.description;
  el.query.value = state.texts[mode];
  el.query.placeholder = field.placeholder;
  const all = [...el.topics.querySelectorAll('.topic[data-topic]')];
  for (const tile of all) tile.hidden = tile.dataset.mode !== mode;
  const tiles = modeTiles();
  if (!tiles.some((tile) => tile.getAttribute('aria-pressed') === 'true')) {
    for (const tile of tiles) tile.setAttribute('aria-pressed', 'true');
  }
  el.notice.hidden = true;
  startPass(false);
  render();
}

el.mode.addEventListener('change', () => switchField(el.mode.value === 'jobs' ? 'jobs' : 'dog'));

switchField(el.mode.value === 'jobs' ? 'jobs' : 'dog');
