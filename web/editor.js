// The answer workspace: the panel that unfolds under a question row with the
// question's gist, the author's text, the videos and an editable draft. The
// drafting modules write and judge the drafts; this module decides which
// text is shown while the body, research, the job reading, model rewrites
// and scene readings arrive, and never replaces a text the user typed.
//
// One workspace per page. Every asynchronous step re-checks, when it ends,
// that the question it started for is still open (`active`), and the
// research and model steps also that their inputs did not change meanwhile.

import { prepareAnswer, publicationIssue } from './answer-text.js';
import { answerOpening, defaultDogGreeting } from './brand-intro.js';
import { lengthIssue } from './checked-length.js';
import { backupDogReply } from './dog-backup.js';
import { manualDraft } from './draft-state.js';
import { cachedQuestion, getQuestion, forgetQuestion } from './question-data.js';
import { understandQuestion } from './question-intent.js';
import { voiceBody, voicePlan } from './reply-voice.js';
import { reviewedDraft } from './reviewed.js';
import { groundingIssue } from './symptom-context.js';
import {
  attachControls, jobIntro, modelStatus, mountMedia, prepareJobAnswer, readJobQuestion, rewriteAnswer,
  showPlanLinks, unsupportedJobHistory,
} from './workspace-parts.js';
import {
  acceptRewrite, bodyOf, brandWords, directoryOf, draftSignature, jobMeaningOutcome, panelActions,
  researchOutcome, rewritable, rowLabel, rowLabels, texts, withScenes, withoutMention,
} from './workspace-rules.js';

const profileTexts = Object.freeze({
  unreadable: '저장된 프로필을 읽지 못했어요. 기본 인사를 사용합니다.',
  account: '작성 프로필 · ',
  title: ' 답변 프로필',
});

function defaultGreeting(mode) {
  return mode === 'jobs' ? jobIntro : defaultDogGreeting;
}

async function requestJSON(path, body, signal) {
  const init = body === undefined
    ? { signal }
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), signal };
  const reply = await fetch(path, init);
  const data = await reply.json().catch(() => null);
  if (!reply.ok) throw new Error(data?.message || '요청을 마치지 못했어요.');
  if (data === null || typeof data !== 'object') throw new Error('요청을 마치지 못했어요.');
  return data;
}

// answerWorkspace(list, refreshCompleted) -> the workspace operations used by
// the result list: open, close, setMode, prepareRow, ensureResearch,
// checkJobMeaning, refreshOpen, id and panel.
export function answerWorkspace(list, refreshCompleted = () => {}) {
  const panel = document.getElementById('answerPanel');
  // The panel leaves the document while closed, so its parts are looked up
  // inside it when the document does not have them.
  const el = (id) => document.getElementById(id) || panel?.querySelector(`#${id}`) || null;
  const editor = el('answerDraft');

  const state = {
    mode: 'dog',
    savedDrafts: { dog: new Map(), jobs: new Map() },
    drafts: null,
    profile: { account: '', intro: defaultDogGreeting },
    profileReady: Promise.resolve(),
    busy: false,
    priorAttempts: new Map(),
    latestResearch: new WeakMap(),
    sceneNotes: new Map(),
    pendingScenes: new Set(),
    generatedBody: '',
    sourceReady: false,
    writerNote: '',
    readingJob: false,
    selected: null,
    request: null,
    answerPlan: null,
    basis: 'title',
    // Not named above but needed to act on them: the open row, the read
    // question of the open item, and the single-flight marks, each holding
    // the controller of the question whose research or rewrite runs.
    row: null,
    question: null,
    researching: null,
    rewriting: null,
  };
  state.drafts = state.savedDrafts.dog;

  const keyOf = (item) => String(item?.id ?? '');
  const userEdited = (item) => state.drafts.has(keyOf(item));
  const isClosed = (item) => item?.answerable === false;
  const greetingOf = (plan) => plan?.opening || state.profile.intro;
  const isActive = (item, signal) => state.selected === item && Boolean(signal) && !signal.aborted;

  function rowFor(item) {
    if (!item || !list) return null;
    const id = keyOf(item);
    for (const row of list.querySelectorAll('.record')) {
      if (row.dataset.doc === id) return row;
    }
    return null;
  }

  // ---------------------------------------------------------------------------
  // Plans.

  function planFor(item, data, force = false) {
    const mode = state.mode;
    const greeting = state.profile.intro;
    const title = String(item?.title ?? '');
    const preview = String(item?.authorText ?? '');
    const groups = [...(item?.groups ?? [])];
    if (!data) {
      if (mode === 'dog' && (title.trim() || preview.trim())) {
        const plan = prepareAnswer(greeting, title, '', preview, groups);
        if (plan?.text) return answerOpening(plan, greeting, 'dog', title, preview);
      }
      return manualDraft(texts.waitingBody);
    }
    const body = String(data.body ?? '');
    if (mode === 'jobs' && !body.trim()) return manualDraft(texts.blankJobBody, false);

    const signature = draftSignature(mode, greeting, item, data);
    const stored = item.generatedDraft;
    if (stored && item.draftSignature === signature && (!force || stored.researched)) return stored;

    const intent = understandQuestion(mode, title, body);
    let plan = null;
    if (intent.kind === 'unchanged') {
      const reviewed = reviewedDraft(mode, item, body, greeting);
      if (reviewed) {
        const reading = mode === 'jobs' ? readJobQuestion(title, body, intent) : null;
        const plain = !reading || (!reading.goal && !reading.unresolved && !reading.complex &&
          (reading.questions?.length ?? 0) < 2 && !unsupportedJobHistory(reviewed.text, reading));
        if (plain) plan = reading ? { ...reviewed, jobReading: reading } : reviewed;
      }
    }
    if (!plan) {
      const compose = mode === 'jobs' ? prepareJobAnswer : prepareAnswer;
      plan = compose(greeting, title, '', body, groups, intent);
    }
    const videos = Array.isArray(data.videos) && data.videos.length > 0;
    if (mode === 'dog' && videos && !plan?.text && plan?.researchable !== false) {
      const backup = backupDogReply(greeting, title, body, intent, { video: true });
      const voiced = backup ? voicePlan(backup, greeting) : null;
      if (voiced) plan = voiced;
    }
    if (!plan) plan = manualDraft();
    if (!plan.intent) plan = { ...plan, intent };
    plan = answerOpening(plan, greeting, mode, title, body);
    item.generatedDraft = plan;
    item.draftSignature = signature;
    return plan;
  }

  function questionText(item, data, plan) {
    const intent = plan?.intent;
    if (intent?.kind === 'focused' && intent.body) return String(intent.body);
    return `${item?.title ?? ''}\n${data?.body ?? ''}`;
  }

  // ---------------------------------------------------------------------------
  // Research and the job reading.

  async function ensureResearch(item, data, signal, force = false) {
    await state.profileReady;
    const body = String(data?.body ?? '');
    if (signal?.aborted || !body.trim() || userEdited(item) || isClosed(item)) return undefined;
    const base = planFor(item, data, force);
    if (!base?.researchable || (base.researched && base.text && !force)) return undefined;

    const mode = state.mode;
    const greeting = state.profile.intro;
    const signature = draftSignature(mode, greeting, item, data);
    const ticket = {};
    state.latestResearch.set(item, ticket);
    const intent = base.intent;
    const focused = intent?.kind === 'focused';
    const request = { mode, title: intent?.title || item.title || '', body: focused ? String(intent.body ?? '') : body };
    if (focused) request.original = body;

    let reply;
    try {
      reply = await requestJSON('research', request, signal);
    } catch {
      if (signal?.aborted) return undefined;
      reply = { status: texts.researchOffline };
    }
    if (state.latestResearch.get(item) !== ticket || signal?.aborted || state.mode !== mode ||
        state.profile.intro !== greeting || draftSignature(state.mode, state.profile.intro, item, data) !== signature ||
        userEdited(item)) {
      return undefined;
    }
    const outcome = researchOutcome(base, reply, { mode, greeting, question: data, title: item.title });
    const result = answerOpening(outcome, greeting, mode, item.title ?? '', body);
    item.generatedDraft = result;
    return result;
  }

  async function checkJobMeaning(item, data, signal) {
    await state.profileReady;
    const body = String(data?.body ?? '');
    if (state.mode !== 'jobs' || !body.trim() || signal?.aborted || userEdited(item)) return undefined;
    const base = planFor(item, data);
    if (base.meaningChecked || (!base.researchable && !base.text && !base.needsContextReview) || isClosed(item)) {
      return undefined;
    }
    const greeting = state.profile.intro;
    const current = () => !signal?.aborted && state.mode === 'jobs' && !userEdited(item) &&
      item.generatedDraft === base && state.profile.intro === greeting;

    let status;
    try {
      status = await modelStatus(signal);
    } catch {
      return undefined;
    }
    if (!current() || !status?.ready) return undefined;
    let reply = null;
    try {
      reply = await requestJSON('job-reading', { title: item.title ?? '', body, guide: bodyOf(base.text) }, signal);
    } catch {
      reply = null;
    }
    if (!current()) return undefined;
    const result = jobMeaningOutcome(base, reply, greeting);
    item.generatedDraft = result;
    return result;
  }

  // ---------------------------------------------------------------------------
  // Showing the open question.

  function sceneContext(data, plan) {
    const videoCount = Array.isArray(data?.videos) ? data.videos.length : 0;
    return { mode: state.mode, videoCount, plan, notes: state.sceneNotes };
  }

  function setEditor(text) {
    if (editor && editor.value !== text) editor.value = text;
  }

  function fill(data) {
    const item = state.selected;
    if (!item) return;
    state.question = data ?? null;
    state.sourceReady = data != null;
    state.basis = data ? 'body' : String(item.authorText ?? '').trim() ? 'preview' : 'title';
    const plan = planFor(item, data);
    state.answerPlan = plan;
    const intent = plan.intent;
    const words = String(data?.body ?? '').trim() ? data.body : item.authorText ?? '';
    showPlanLinks(el('draftReferences'), plan, state.mode, intent?.gist || `${item.title ?? ''} ${words}`.trim());
    if (data) el('questionGist').textContent = intent?.gist || data.text || '';
    state.generatedBody = plan.text ?? '';
    const draft = state.drafts.get(keyOf(item));
    if (draft !== undefined) setEditor(draft);
    else if (state.readingJob) setEditor('');
    else setEditor(withScenes(plan.text ?? '', sceneContext(data, plan), false));
    actions();
  }

  function actions() {
    const item = state.selected;
    if (!item || !editor) return;
    const send = el('sendAnswer');
    const copy = el('copyAnswer');
    const review = el('reviewNote');
    const plan = state.answerPlan;
    const shown = panelActions({
      disabled: editor.disabled,
      text: editor.value,
      edited: userEdited(item),
      closed: isClosed(item),
      plan,
      greeting: greetingOf(plan),
      generatedBody: state.generatedBody,
      readingJob: state.readingJob,
      writerNote: state.writerNote,
      basis: state.basis,
      sourceReady: state.sourceReady,
      dir: send?.dataset.dir ?? '',
      busy: state.busy,
      pendingScenes: state.pendingScenes.size,
      priorAttempt: state.priorAttempts.get(keyOf(item)),
      mode: state.mode,
    });
    if (review) {
      review.textContent = shown.review;
      review.classList.toggle('attention', shown.attention);
    }
    if (copy) copy.disabled = shown.copyDisabled;
    if (send) {
      send.hidden = shown.publishHidden;
      send.disabled = shown.publishDisabled;
      send.textContent = shown.publishLabel;
    }
  }

  function prepareRow(item, force = false) {
    const data = cachedQuestion(item?.link);
    const plan = data ? planFor(item, data, force) : null;
    return rowLabel({
      closed: isClosed(item),
      edited: userEdited(item),
      cached: Boolean(data),
      plan,
      greeting: greetingOf(plan),
    });
  }

  function updateRow(item, label = prepareRow(item)) {
    const target = rowFor(item)?.querySelector('.row-draft');
    if (target) target.textContent = label;
  }

  // ---------------------------------------------------------------------------
  // The model rewrite of a dog draft, scene readings and research from the
  // panel. Each runs for the open question only.

  async function checkWriter() {
    await state.profileReady;
    const item = state.selected;
    const controller = state.request;
    if (!item || !controller) return;
    const signal = controller.signal;
    if (state.mode !== 'dog' || !isActive(item, signal) || state.busy || userEdited(item) ||
        state.rewriting === controller) {
      return;
    }
    const plan = item.generatedDraft;
    if (!plan || !rewritable(plan)) return;
    state.rewriting = controller;
    try {
      const status = await modelStatus(signal);
      if (!status?.ready || !isActive(item, signal) || item.generatedDraft !== plan || userEdited(item)) return;
      const greeting = state.profile.intro;
      const reply = await rewriteAnswer('dog', questionText(item, state.question, plan), plan, signal);
      if (!isActive(item, signal) || state.busy || userEdited(item) || state.profile.intro !== greeting ||
          item.generatedDraft !== plan) {
        return;
      }
      const revised = acceptRewrite(plan, reply, { mode: 'dog', greeting: greetingOf(plan) });
      if (!revised) return;
      item.generatedDraft = revised;
      fill(state.question);
    } catch {
      // A failed rewrite keeps the draft as it was.
    } finally {
      if (state.rewriting === controller) state.rewriting = null;
    }
  }

  function onScene(item, signal, index, text) {
    if (!isActive(item, signal)) return;
    const reading = voiceBody(String(text ?? '').trim()).trim();
    if (reading) state.sceneNotes.set(index, reading);
    else state.sceneNotes.delete(index);
    if (!state.busy && !userEdited(item)) {
      fill(state.question);
    } else if (reading && !state.busy && editor.value.trim()) {
      el('applyScenes').hidden = false;
    }
  }

  function onPending(item, signal, index, pending) {
    if (!isActive(item, signal)) return;
    if (pending) state.pendingScenes.add(index);
    else state.pendingScenes.delete(index);
    actions();
  }

  function incorporate() {
    const item = state.selected;
    if (!item || !isActive(item, state.request?.signal) || state.busy) return;
    const base = withoutMention(editor.value.trimEnd());
    const text = withScenes(base, sceneContext(state.question, state.answerPlan), true);
    state.drafts.set(keyOf(item), text);
    setEditor(text);
    actions();
    el('applyScenes').hidden = true;
  }

  async function research(force) {
    const item = state.selected;
    const controller = state.request;
    if (!item || !controller) return;
    const signal = controller.signal;
    if (state.researching === controller || !isActive(item, signal) || userEdited(item)) return;
    const plan = state.answerPlan;
    if (!plan?.researchable) return;
    const retry = el('retryResearch');
    if (!force && plan.researched && plan.text) {
      state.writerNote = plan.note || '';
      retry.hidden = !plan.retryable;
      actions();
      return;
    }
    state.researching = controller;
    try {
      retry.hidden = true;
      state.writerNote = texts.researching;
      actions();
      const data = state.question;
      const result = await ensureResearch(item, data, signal, force);
      if (!isActive(item, signal)) return;
      fill(data);
      const now = state.answerPlan;
      const edited = userEdited(item);
      state.writerNote = edited ? '' : result?.note || (now?.researched ? now.note || '' : '');
      retry.hidden = !(now?.retryable && now.researchable && !edited);
      updateRow(item);
      actions();
    } finally {
      if (state.researching === controller) state.researching = null;
    }
  }

  async function retryResearch() {
    const item = state.selected;
    const signal = state.request?.signal;
    if (!item || !signal) return;
    if (state.mode === 'jobs') {
      state.readingJob = true;
      fill(state.question);
      try {
        await research(true);
        if (isActive(item, signal)) await checkJobMeaning(item, state.question, signal);
      } finally {
        if (isActive(item, signal)) {
          state.readingJob = false;
          fill(state.question);
        }
      }
    } else {
      await research(true);
      if (isActive(item, signal)) checkWriter();
    }
  }

  function mediaOptions(item, signal, data, plan, extra = {}) {
    return {
      mode: state.mode,
      question: questionText(item, data, plan),
      original: item.link,
      signal,
      soundFocus: plan?.key === 'vocal',
      writerNeeded: Boolean(lengthIssue(plan, plan?.text)),
      onModelReady: () => checkWriter(),
      onPending: (index, pending) => onPending(item, signal, index, pending),
      onScene: (index, text) => onScene(item, signal, index, text),
      ...extra,
    };
  }

  async function readQuestion(item, signal) {
    let data;
    try {
      data = await getQuestion(item.link, item.title ?? '', signal);
      const blank = !String(data?.body ?? '').trim();
      if (!data || (blank && !(Array.isArray(data.videos) && data.videos.length))) throw new Error(texts.emptyQuestion);
    } catch (error) {
      if (!isActive(item, signal)) return;
      state.readingJob = false;
      const suffix = userEdited(item) ? texts.keptEdited : editor.value.trim() ? texts.keptShown : '';
      el('questionGist').textContent = (error?.message || texts.readFailed) + suffix;
      if (!String(item.authorText ?? '').trim()) el('questionBody').textContent = texts.bodyUnavailable;
      el('retryQuestion').hidden = false;
      actions();
      return;
    }
    if (!isActive(item, signal)) return;

    const videos = Array.isArray(data.videos) ? data.videos : [];
    el('retryQuestion').hidden = videos.length === 0;
    el('questionGist').textContent = data.text ?? '';
    el('questionBody').textContent = String(data.body ?? '').trim() ? data.body : texts.videoOnly;
    fill(data);
    updateRow(item);
    const plan = state.answerPlan;
    mountMedia(el('questionVideos'), videos, mediaOptions(item, signal, data, plan));

    await research(false);
    if (!isActive(item, signal)) return;
    if (state.mode === 'jobs') {
      await checkJobMeaning(item, data, signal);
      if (!isActive(item, signal)) return;
      state.readingJob = false;
      fill(data);
      state.writerNote = '';
      actions();
    } else {
      checkWriter();
    }

    // Research found pages that only the model can turn into an answer.
    const now = state.answerPlan;
    if (videos.length || userEdited(item) || !now?.researched || now.text || !now.originalLinks?.length) return;
    let status;
    try {
      status = await modelStatus(signal);
    } catch {
      status = { ready: false };
    }
    if (!isActive(item, signal) || status?.ready) return;
    mountMedia(el('questionVideos'), [], mediaOptions(item, signal, data, now, {
      writerNeeded: true,
      researchNeeded: true,
      onModelReady: () => {
        if (!userEdited(item)) research(true);
      },
    }));
  }

  // ---------------------------------------------------------------------------
  // Opening and closing.

  function close() {
    const item = state.selected;
    state.request?.abort();
    state.request = null;
    state.readingJob = false;
    state.sourceReady = false;
    state.generatedBody = '';
    state.sceneNotes.clear();
    state.pendingScenes.clear();
    state.writerNote = '';
    const apply = el('applyScenes');
    const retry = el('retryResearch');
    if (apply) apply.hidden = true;
    if (retry) retry.hidden = true;
    const rows = new Set([state.row, rowFor(item)].filter(Boolean));
    for (const row of rows) row.setAttribute('aria-expanded', 'false');
    state.selected = null;
    state.row = null;
    state.question = null;
    state.answerPlan = null;
    if (panel) {
      panel.hidden = true;
      panel.remove();
    }
  }

  function open(row, item, force = false) {
    if (!item) return;
    if (state.selected && keyOf(state.selected) === keyOf(item) && !force) {
      close();
      return;
    }
    close();
    state.selected = item;
    state.row = row ?? rowFor(item);
    state.row?.setAttribute('aria-expanded', 'true');
    if (panel) {
      if (state.row) state.row.after(panel);
      panel.hidden = false;
    }
    if (state.mode === 'jobs') state.readingJob = !userEdited(item);

    const preview = String(item.authorText ?? '');
    el('questionBody').textContent = preview.trim() ? preview : texts.reading;
    el('questionGist').textContent = '';
    el('answerStatus').textContent = '';
    el('retryQuestion').hidden = true;
    el('fullQuestion').open = true;
    el('draftReferences').open = false;
    el('sendAnswer').dataset.dir = directoryOf(item.link, item.id);
    el('sourceQuestion').href = String(item.link ?? '');

    const controller = new AbortController();
    state.request = controller;
    const signal = controller.signal;
    const key = keyOf(item);
    if (state.drafts.has(key) && !state.drafts.get(key).trim()) state.drafts.delete(key);

    const cached = cachedQuestion(item.link);
    fill(cached);
    if (!cached) el('questionGist').textContent = texts.checking;
    // A late profile rebuilds the draft, but never over one being edited.
    state.profileReady.then(() => {
      if (isActive(item, signal) && !userEdited(item)) fill(state.question);
    });
    readQuestion(item, signal);
  }

  function closeToRow() {
    const row = state.row && state.row.isConnected ? state.row : rowFor(state.selected);
    close();
    row?.focus({ preventScroll: true });
  }

  function refreshOpen() {
    if (!state.selected || state.busy) return;
    open(state.row ?? rowFor(state.selected), state.selected, true);
  }

  function retryQuestion() {
    const item = state.selected;
    if (!item) return;
    forgetQuestion(item.link);
    open(state.row ?? rowFor(item), item, true);
  }

  async function copyAnswer() {
    const item = state.selected;
    const copy = el('copyAnswer');
    if (!item || copy?.disabled) return;
    const text = editor.value;
    let message;
    try {
      await navigator.clipboard.writeText(text);
      message = texts.copied;
    } catch {
      editor.focus();
      editor.select();
      let copied = false;
      try {
        copied = document.execCommand('copy');
      } catch {
        copied = false;
      }
      message = copied ? texts.copied : texts.copyByHand;
    }
    if (state.selected === item) el('answerStatus').textContent = message;
  }

  function onEdit() {
    const item = state.selected;
    if (!item) return;
    state.writerNote = '';
    el('retryResearch').hidden = true;
    el('answerStatus').textContent = '';
    state.drafts.set(keyOf(item), editor.value);
    updateRow(item, rowLabels.edited);
    actions();
  }

  // ---------------------------------------------------------------------------
  // Field and profile.

  function showProfile() {
    const account = el('profileAccount');
    const intro = el('profileIntro');
    if (account) account.value = state.profile.account;
    if (intro) intro.value = state.profile.intro;
    const label = el('editorAccount');
    if (label) label.textContent = profileTexts.account + (state.profile.account || brandWords[state.mode]);
  }

  async function loadProfile(profile, mode) {
    try {
      const data = await requestJSON(mode === 'jobs' ? 'profile?mode=jobs' : 'profile');
      if (state.profile !== profile) return;
      const intro = typeof data.intro === 'string' && data.intro.trim() ? data.intro : profile.intro;
      state.profile = { account: typeof data.account === 'string' ? data.account : '', intro };
      showProfile();
    } catch {
      if (state.profile !== profile) return;
      const status = el('profileStatus');
      if (status) status.textContent = profileTexts.unreadable;
    }
  }

  function setMode(mode) {
    close();
    state.mode = mode === 'jobs' ? 'jobs' : 'dog';
    state.drafts = state.savedDrafts[state.mode];
    const profile = { account: '', intro: defaultGreeting(state.mode) };
    state.profile = profile;
    const title = el('profileTitle');
    if (title) title.textContent = (state.mode === 'jobs' ? '일자리' : '강아지') + profileTexts.title;
    const hint = el('profileLinkHint');
    if (hint) hint.hidden = state.mode === 'jobs';
    const status = el('profileStatus');
    if (status) status.textContent = '';
    showProfile();
    state.profileReady = loadProfile(profile, state.mode);
  }

  // ---------------------------------------------------------------------------
  // Wiring.

  if (panel) {
    editor?.addEventListener('input', onEdit);
    el('answerClose')?.addEventListener('click', closeToRow);
    el('retryQuestion')?.addEventListener('click', retryQuestion);
    el('retryResearch')?.addEventListener('click', retryResearch);
    el('applyScenes')?.addEventListener('click', incorporate);
    el('copyAnswer')?.addEventListener('click', copyAnswer);
    panel.addEventListener('keydown', (event) => {
      // Escape inside a Hangul composition only ends the composition.
      if (event.key !== 'Escape' || event.isComposing || event.defaultPrevented || !state.selected) return;
      event.preventDefault();
      closeToRow();
    });
  }

  // What the publish button and the profile dialog work with, handed to
  // `attachControls(host)` of answer-controls.js:
  //   state            the workspace state above; the controls own `busy`,
  //                    `priorAttempts` (question id -> attempt number) and
  //                    replace `profile` after a save
  //   element(id)      an element of the page or of the (detached) panel
  //   actions()        recompute the review line and the buttons
  //   planFor(item, data, force), refreshOpen(), showProfile(),
  //   updateRow(item), userEdited(item), refreshCompleted(), brandWords
  //   fillAgain()      show the open question again from what is known
  //   isOpen(item)     the item's panel is still open
  //   storeDraft(item, text)  make the text the item's user draft
  //   publishBlocked() the publish button must do nothing now
  const host = {
    state,
    element: el,
    actions,
    planFor,
    refreshOpen,
    showProfile,
    updateRow,
    userEdited,
    refreshCompleted,
    brandWords,
    // fillAgain() shows the open question again from what is known.
    fillAgain: () => fill(state.question),
    // isOpen(item) tells whether the item's panel is still open.
    isOpen: (item) => isActive(item, state.request?.signal),
    // storeDraft(item, text) makes the text the item's user draft.
    storeDraft: (item, text) => {
      state.drafts.set(keyOf(item), String(text ?? ''));
      if (state.selected === item) setEditor(String(text ?? ''));
      updateRow(item, rowLabels.edited);
      actions();
    },
    // publishBlocked() is true when the publish button must do nothing.
    publishBlocked: () => {
      const item = state.selected;
      const text = editor?.value ?? '';
      const plan = state.answerPlan;
      return !item || !state.sourceReady || state.readingJob || state.busy || state.pendingScenes.size > 0 ||
        !text.trim() || (!userEdited(item) && Boolean(lengthIssue(plan, state.generatedBody))) ||
        Boolean(groundingIssue(text, plan ?? {}) || publicationIssue(text, state.mode));
    },
  };
  attachControls(host);

  return {
    open,
    close,
    setMode,
    prepareRow,
    ensureResearch,
    checkJobMeaning,
    refreshOpen,
    get id() {
      return state.selected ? state.selected.id : undefined;
    },
    get panel() {
      return panel;
    },
  };
}

