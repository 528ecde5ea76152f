// The answer panel's publish button and the answer-profile dialog. The
// workspace (editor.js) hands over `host`: its state and the few operations
// these controls need; the controls own `busy`, `priorAttempts` and the
// profile after a save.

import { publishSelected } from './publish.js';

export const controlTexts = Object.freeze({
  needAccount: '먼저 이 분야에 사용할 네이버 아이디를 저장하고 게시하기를 다시 눌러 주세요.',
  confirmRetry: '네이버 원문에서 이 질문에 내 답변이 없는 것을 확인하셨나요? 확인을 누르면 현재 답변을 다시 등록합니다.',
  preparing: '등록할 답변을 준비하고 있어요.',
  lost: '프로그램과의 연결이 끊겼어요. 질문 원문에서 등록 여부를 확인해 주세요.',
  saved: '이 기기에 저장했어요.',
  saveFailed: '저장하지 못했어요.',
  fetchFailure: 'Failed to fetch',
});

// The feedback line of one event.
export function feedbackLine(brand, account, title, message) {
  return `${brand} · ${account} · ${title} — ${message}`;
}

// The greeting at the start of a user-edited draft replaced by a new one,
// or null when the draft does not begin with the old greeting and a blank line.
export function regreet(text, oldGreeting, newGreeting) {
  const head = `${oldGreeting}\n\n`;
  if (!oldGreeting || !String(text).startsWith(head)) return null;
  return `${newGreeting}\n\n${String(text).slice(head.length)}`;
}

export function attachControls(host) {
  const { state, element: el } = host;
  state.busy = false;
  if (!(state.priorAttempts instanceof Map)) state.priorAttempts = new Map();

  function report(item, account, event) {
    const feedback = el('publishFeedback');
    if (feedback) {
      feedback.hidden = false;
      feedback.dataset.state = event.state;
    }
    const line = el('publishMessage');
    if (line) line.textContent = feedbackLine(host.brandWords[state.mode], account, item.title ?? '', event.message);
    const original = el('publishOriginal');
    if (original) {
      original.href = item.link ?? '';
      original.hidden = event.state !== 'uncertain';
    }
    if (host.isOpen(item)) {
      const status = el('answerStatus');
      if (status) status.textContent = event.message;
    }
    if (event.state === 'uncertain' && event.retry) state.priorAttempts.set(String(item.id), event.retry);
  }

  function askForAccount() {
    host.showProfile();
    const status = el('profileStatus');
    if (status) status.textContent = controlTexts.needAccount;
    el('profileDialog')?.showModal?.();
    el('profileAccount')?.focus();
  }

  async function publish() {
    if (host.publishBlocked()) return;
    const item = state.selected;
    if (!item) return;
    const account = state.profile?.account ?? '';
    if (!account) {
      askForAccount();
      return;
    }
    const prior = state.priorAttempts.get(String(item.id)) ?? 0;
    if (prior && !globalThis.confirm(controlTexts.confirmRetry)) return;
    const text = el('answerDraft')?.value ?? '';
    const payload = {
      id: String(item.id),
      dir: el('sendAnswer')?.dataset.dir ?? '',
      mode: state.mode,
      account,
      postedAt: Number(item.postedAt) || 0,
      text,
      retry: prior,
    };
    host.storeDraft(item, text);
    state.busy = true;
    host.actions();
    const show = (event) => report(item, account, event);
    show({ state: 'working', message: controlTexts.preparing });
    try {
      const last = await publishSelected(payload, show);
      if (last.state === 'posted' || last.state === 'already') {
        state.priorAttempts.delete(String(item.id));
        host.refreshCompleted();
      }
    } catch (error) {
      const message = error?.message === controlTexts.fetchFailure ? controlTexts.lost : String(error?.message ?? '');
      show({ state: 'uncertain', message });
    } finally {
      state.busy = false;
      host.actions();
    }
  }

  async function openProfile() {
    await state.profileReady;
    host.showProfile();
    el('profileDialog')?.showModal?.();
  }

  async function saveProfile() {
    const save = el('profileSave');
    const status = el('profileStatus');
    if (save) save.disabled = true;
    const mode = state.mode;
    const previous = state.profile;
    try {
      const body = {
        account: String(el('profileAccount')?.value ?? '').trim(),
        intro: String(el('profileIntro')?.value ?? '').trim(),
      };
      const reply = await fetch(mode === 'jobs' ? 'profile?mode=jobs' : 'profile', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      let data = null;
      try {
        data = await reply.json();
      } catch {
        data = null;
      }
      if (!reply.ok) throw new Error(typeof data?.message === 'string' ? data.message : controlTexts.saveFailed);
      if (state.mode !== mode) return;
      const oldPlan = state.answerPlan;
      state.profile = { account: String(data?.account ?? ''), intro: String(data?.intro ?? previous.intro) };
      host.showProfile();
      const item = state.selected;
      if (item) {
        const plan = host.planFor(item, state.question, true);
        if (host.userEdited(item)) {
          const before = oldPlan?.opening || previous.intro;
          const after = plan?.opening || state.profile.intro;
          const current = state.drafts.get(String(item.id)) ?? '';
          const changed = regreet(current, before, after);
          if (changed !== null) host.storeDraft(item, changed);
        }
        host.refreshOpen();
      }
      if (status) status.textContent = controlTexts.saved;
      el('profileDialog')?.close?.();
    } catch (error) {
      if (status) status.textContent = error?.message || controlTexts.saveFailed;
    } finally {
      if (save) save.disabled = false;
    }
  }

  el('sendAnswer')?.addEventListener('click', publish);
  el('profileOpen')?.addEventListener('click', openProfile);
  el('profileClose')?.addEventListener('click', () => el('profileDialog')?.close?.());
  el('profileForm')?.addEventListener('submit', (event) => {
    event.preventDefault();
    saveProfile();
  });
}
