// The state of one search pass and the rules that turn the search endpoint's
// replies into the result list: merging rows without duplicates, ranking,
// the 48-hour window with its expiry moment, and the batch runner that keeps
// two requests in flight. No DOM here; the list view (app.js) renders what
// these functions decide.

import { dogTopics, jobTopics, jobGroups, storeIntent, dogWord, recentWindowMs } from './topics.js';

export const batchSize = 6;
export const refreshPeriodMs = 600000;
export const workerPauseMs = 450;
export const workerCount = 2;
export const lastPage = 1000;

/** The group key of a question found by typed words that match no topic. */
export const customGroup = 'custom';
export const customLabel = '직접 검색';

/** Statuses of the search endpoint that mean the site refused or failed: the batch stops. */
export const haltingStatuses = Object.freeze([403, 429, 502, 503]);

export const genericSearchError = '검색 결과를 가져오지 못했어요.';
export const disconnectedError = '검색 창의 연결이 끊겼어요. 프로그램을 다시 열어 주세요.';

/** The key of a query-and-page pair in `seenPages`. */
export function pageKey(query, page) {
  return `${query}|${page}`;
}

/** Planned jobs numbered in plan order. */
export function numberJobs(jobs) {
  return jobs.map((job, order) => ({ query: job.query, groups: [...job.groups], page: job.page ?? 1, order }));
}

/**
 * A new pass. For a refresh with a previous pass, the first batch takes the
 * first six jobs of the new plan, followed by the old queue without those
 * pairs, and the rows found so far are carried over.
 */
export function createPass({ mode, selected, query, sort, jobs, previous = null, refresh = false }) {
  const pass = {
    mode,
    selected: [...selected],
    query,
    sort,
    items: new Map(),
    seenPages: new Set(),
    queue: [...jobs],
    refreshCount: 0,
    unverified: 0,
    failures: [],
    busy: false,
    blocked: false,
    stopped: false,
    last: '',
    refresh: false,
    controller: null,
  };
  if (refresh && previous) {
    const first = jobs.slice(0, batchSize);
    const firstKeys = new Set(first.map((job) => pageKey(job.query, job.page)));
    pass.queue = [...first, ...previous.queue.filter((job) => !firstKeys.has(pageKey(job.query, job.page)))];
    pass.refreshCount = first.length;
    pass.refresh = true;
    pass.items = new Map(previous.items);
    pass.seenPages = new Set(previous.seenPages);
    pass.last = previous.last;
  }
  return pass;
}

/** Whether a posting time lies inside the 48-hour window at `now`. */
export function isRecent(time, now) {
  return Number.isFinite(time) && time <= now && now - time < recentWindowMs;
}

function questionText(question) {
  return String(question.title ?? '') + ' ' + String(question.authorText ?? '');
}

/** The topic groups of a returned question in this pass, or null when it does not belong to the field. */
export function questionGroups(pass, job, question) {
  const selected = pass.selected;
  let groups;
  if (pass.mode === 'jobs') {
    groups = jobGroups(question).filter((key) => selected.includes(key));
    if (groups.length === 0) return null;
  } else {
    const store = storeIntent(question);
    if (store === 'work' || store === 'otherPet') return null;
    const text = questionText(question);
    const shopQuestion = store === 'customer';
    // The word tests come first: they are cheap, and most dog questions name a dog.
    if (!shopQuestion && !dogWord.test(text) && !text.includes('반려동물') && jobGroups(question).length > 0) {
      return null;
    }
    if (job.groups.includes(customGroup)) {
      groups = dogTopics.filter((topic) => selected.includes(topic.key) && topic.match.test(text)).map((t) => t.key);
    } else {
      groups = [...job.groups];
    }
    if (!shopQuestion && groups.includes('shop')) {
      groups = groups.filter((key) => key !== 'shop');
      if (groups.length === 0) return null;
    }
    if (shopQuestion && selected.includes('shop') && !groups.includes('shop')) groups.push('shop');
  }
  return groups.length ? groups : [customGroup];
}

/**
 * Merges one reply of the search endpoint for `job` at `page` into the pass.
 * `forget` is called with a question's link when its title or body changed,
 * so the cached question data is read again.
 */
export function mergeReply(pass, job, page, reply, now, forget = () => {}) {
  pass.unverified += Number(reply?.unverified) || 0;
  const questions = Array.isArray(reply?.items) ? reply.items : [];
  questions.forEach((question, i) => {
    if (!question || typeof question.id !== 'string' || !question.id) return;
    const time = question.postedAt;
    if (typeof time !== 'number' || !isRecent(time, now)) return;
    const groups = questionGroups(pass, job, question);
    if (!groups) return;
    const rank = (page - 1) * 10 + i;
    const row = pass.items.get(question.id);
    if (row) {
      for (const key of groups) row.groups.add(key);
      if (rank < row.rank || (rank === row.rank && job.order < row.order)) {
        row.rank = rank;
        row.order = job.order;
      }
      if (row.title !== question.title || (row.authorText ?? '') !== (question.authorText ?? '')) forget(row.link);
      row.title = question.title;
      row.authorText = question.authorText;
      row.postedAt = time;
      row.time = time;
      row.date = question.date;
      row.answerable = question.answerable;
    } else {
      pass.items.set(question.id, {
        ...question,
        groups: new Set(groups),
        rank,
        order: job.order,
        time,
      });
    }
  });
  pass.seenPages.add(pageKey(job.query, page));
  const next = page + 1;
  if (reply?.more === true && next <= lastPage && !pass.seenPages.has(pageKey(job.query, next)) &&
      !pass.queue.some((queued) => queued.query === job.query && queued.page === next)) {
    pass.queue.push({ query: job.query, groups: [...job.groups], page: next, order: job.order });
  }
}

/**
 * Drops the rows outside the 48-hour window and returns the delay after which
 * the earliest remaining row leaves it (1 ms past the mark), or null when no row is left.
 */
export function pruneExpired(pass, now) {
  let earliest = Infinity;
  for (const [id, row] of pass.items) {
    if (!isRecent(row.time, now)) pass.items.delete(id);
    else if (row.time < earliest) earliest = row.time;
  }
  return earliest === Infinity ? null : earliest + recentWindowMs - now + 1;
}

/** The row order of a sort: "date" newest first, "none" by rank; then rank, then plan order. */
export function compareRows(sort) {
  const byRank = (a, b) => a.rank - b.rank || a.order - b.order;
  if (sort === 'date') return (a, b) => b.time - a.time || byRank(a, b);
  return byRank;
}

/** The rows to show, in order: none until the completion marks were read, then every unmarked row. */
export function shownRows(pass, completed) {
  if (!pass || !completed.ready) return [];
  const rows = [];
  for (const row of pass.items.values()) if (!completed.has(row.id)) rows.push(row);
  return rows.sort(compareRows(pass.sort));
}

/** The label of a topic key on a row's tag. */
export function groupLabel(key) {
  if (key === customGroup) return customLabel;
  const topic = dogTopics.find((t) => t.key === key) ?? jobTopics.find((t) => t.key === key);
  return topic ? topic.label : key;
}

const catalogueOrder = [...dogTopics, ...jobTopics].map((topic) => topic.key);

/** A row's groups in tile order ("custom" last), whatever order the replies brought them in. */
export function orderedGroups(groups) {
  const rank = (key) => {
    const i = catalogueOrder.indexOf(key);
    return i < 0 ? catalogueOrder.length : i;
  };
  return [...groups].sort((a, b) => rank(a) - rank(b));
}

/** The text under the title: the author's own body in `jobs`, the site's excerpt in `dog`. */
export function rowExcerpt(mode, row) {
  return String((mode === 'jobs' ? row.authorText : row.excerpt) ?? '');
}

/** The status line after a batch. */
export function batchStatus(pass) {
  let text = pass.stopped ? '검색 중지' : pass.failures.length ? '일부 검색 미완료' : '검색 완료';
  if (pass.last) text += ' · 마지막 조회 ' + pass.last;
  if (pass.unverified !== 0) text += ' · 작성 시각 미확인 결과 제외';
  return text;
}

/** The empty state's title and hint. */
export function emptyState(pass, ready) {
  const busy = Boolean(pass?.busy);
  const failed = Boolean(pass?.failures.length);
  let title = '최근 48시간 동안 표시할 미완료 질문이 없어요';
  if (busy) title = '질문을 찾고 있어요';
  else if (failed) title = '검색을 마치지 못했어요';
  else if (pass?.stopped) title = '검색을 멈췄어요';
  else if (!ready) title = '완료 기록 확인 중';
  let hint = '검색어를 줄이거나 다른 주제를 선택해 보세요.';
  if (busy) hint = '도착한 질문부터 차례로 보여드려요.';
  else if (failed) hint = '위 안내에서 다시 시도하거나 네이버 검색을 열어 보세요.';
  else if (pass?.queue.length) hint = '질문 더 찾기로 다른 표현과 다음 결과를 확인할 수 있어요.';
  return { title, hint };
}

/** The failure notice's message: the first failure and how many jobs failed. */
export function failureText(failures) {
  return `${failures[0].error} (${failures.length}개 검색 미완료)`;
}

/** An error raised for a reply of the search endpoint that is not a success. */
export class SearchError extends Error {
  constructor(message, status) {
    super(message);
    this.status = status;
    this.halts = haltingStatuses.includes(status);
  }
}

function pause(ms, signal) {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    }
    signal.addEventListener('abort', done);
  });
}

/**
 * Runs one batch of jobs with `workerCount` workers. `post(job, signal)`
 * resolves with the reply or throws (a `SearchError`, or anything else for a
 * request that never reached the server). `current()` tells whether the pass
 * is still the page's pass. `onReply(job, reply)` merges an answer and
 * `onFailure(job, message, halts)` records a failure; `halts` is true when
 * the site refused or failed and the batch stops.
 *
 * Resolves with {answered, unfinished}: the jobs cancelled, overtaken or never
 * started, in batch order, to go back to the front of the queue.
 */
export async function runBatch(jobs, { post, signal, current, onReply, onFailure, pauseMs = workerPauseMs }) {
  const state = new Array(jobs.length).fill('waiting');
  let next = 0;
  let answered = 0;
  let halt = false;
  const going = () => !halt && !signal.aborted;

  async function worker() {
    while (next < jobs.length && going()) {
      const index = next++;
      const job = jobs[index];
      state[index] = 'sent';
      try {
        const reply = await post(job, signal);
        if (!current() || signal.aborted) {
          state[index] = 'unfinished';
        } else {
          state[index] = 'done';
          answered += 1;
          onReply(job, reply, answered);
        }
      } catch (error) {
        if (!current() || signal.aborted) {
          state[index] = 'unfinished';
        } else {
          state[index] = 'failed';
          const message = error instanceof SearchError ? error.message : disconnectedError;
          const halts = error instanceof SearchError && error.halts;
          if (halts) halt = true;
          onFailure(job, message, halts);
        }
      }
      if (next < jobs.length && going()) await pause(pauseMs, signal);
    }
  }

  await Promise.all(Array.from({ length: workerCount }, worker));
  return {
    answered,
    halted: halt,
    unfinished: jobs.filter((_, i) => state[i] === 'waiting' || state[i] === 'unfinished'),
  };
}
