// The summary tooltip of the result list: resting the pointer on a title, or
// moving the keyboard focus onto a row, shows the gist of the question in
// one shared tooltip. Only such a rest asks for the question's body, so a
// long list stays cheap.

import { cachedQuestion, getQuestion, QuestionError } from './question-data.js';
import { understandQuestion } from './question-intent.js';

export const cachedDelayMs = 60;
export const readDelayMs = 220;
export const closeDelayMs = 130;

const edge = 8;
const pointerGap = 14;
const titleGap = 6;

const readingText = '질문 원문을 읽는 중이에요…';
const offlineText = '원문에 연결하지 못했어요. 제목을 눌러 확인해 주세요.';

/**
 * Where the tooltip goes: right of the pointer (or of the title's left edge
 * for keyboard use) and below the title; back to the title's left edge when
 * that crosses the right edge, above the title when it crosses the bottom;
 * always within 8 px of the window's edges, in whole pixels.
 */
export function placeTip({ pointerX = null, title, width, height, viewWidth, viewHeight }) {
  let left = (pointerX ?? title.left) + pointerGap;
  if (left + width > viewWidth - edge) left = Math.max(edge, Math.min(title.left, viewWidth - edge - width));
  let top = title.bottom + titleGap;
  if (top + height > viewHeight - edge) top = title.top - height - titleGap;
  left = Math.max(edge, Math.min(left, viewWidth - edge - width));
  top = Math.max(edge, Math.min(top, viewHeight - edge - height));
  return { left: Math.round(left), top: Math.round(top) };
}

/** The gist shown for a question: the asked part as the intent reading finds it, else the summary. */
export function questionGist(mode, title, data) {
  const intent = understandQuestion(mode, title, data?.body ?? '');
  const gist = typeof intent?.gist === 'string' ? intent.gist.trim() : '';
  return gist || String(data?.text ?? '');
}

/**
 * Attaches the tooltip to the list. `mode` gives the current field.
 * Returns {close, afterRender}.
 */
export function attachSummaries(list, tooltip, mode = () => 'dog') {
  const text = tooltip.querySelector('.tip-text') ?? tooltip;
  const state = {
    row: null,
    link: '',
    point: null,
    showTimer: 0,
    closeTimer: 0,
    controller: null,
    keyboard: false,
  };

  const titleOf = (row) => row.querySelector('.record-title');
  const linkOf = (row) => row.getAttribute('href') ?? '';

  function place() {
    const row = state.row;
    if (!row || tooltip.hidden) return;
    const rect = (titleOf(row) ?? row).getBoundingClientRect();
    const { left, top } = placeTip({
      pointerX: state.keyboard || !state.point ? null : state.point.x,
      title: rect,
      width: tooltip.offsetWidth,
      height: tooltip.offsetHeight,
      viewWidth: document.documentElement.clientWidth,
      viewHeight: document.documentElement.clientHeight,
    });
    tooltip.style.left = `${left}px`;
    tooltip.style.top = `${top}px`;
  }

  function close() {
    clearTimeout(state.showTimer);
    clearTimeout(state.closeTimer);
    state.showTimer = 0;
    state.closeTimer = 0;
    state.controller?.abort();
    state.controller = null;
    state.row?.removeAttribute('aria-describedby');
    state.row = null;
    state.link = '';
    state.keyboard = false;
    tooltip.hidden = true;
  }

  function closeSoon() {
    clearTimeout(state.closeTimer);
    state.closeTimer = setTimeout(close, closeDelayMs);
  }

  function gistOf(data) {
    const row = state.row;
    return questionGist(mode(), titleOf(row)?.textContent ?? '', data);
  }

  function read(link) {
    const controller = new AbortController();
    state.controller = controller;
    const title = titleOf(state.row)?.textContent ?? '';
    getQuestion(link, title, controller.signal).then(
      (data) => {
        if (controller.signal.aborted || state.link !== link) return;
        text.textContent = gistOf(data);
        place();
      },
      (error) => {
        if (controller.signal.aborted || state.link !== link) return;
        text.textContent = error instanceof QuestionError ? error.message : offlineText;
        place();
      },
    );
  }

  function show(row, keyboard) {
    clearTimeout(state.closeTimer);
    state.closeTimer = 0;
    if (row === state.row) return;
    close();
    state.row = row;
    state.link = linkOf(row);
    state.keyboard = keyboard;
    const link = state.link;
    const cached = cachedQuestion(link);
    const gist = cached ? gistOf(cached) : '';
    state.showTimer = setTimeout(() => {
      state.showTimer = 0;
      const current = state.row;
      if (state.link !== link || !current?.isConnected) return;
      tooltip.hidden = false;
      if (tooltip.id) current.setAttribute('aria-describedby', tooltip.id);
      text.textContent = gist || readingText;
      place();
      if (!cached) read(link);
    }, cached ? cachedDelayMs : readDelayMs);
  }

  function titleAt(target) {
    const title = target instanceof Element ? target.closest('.record-title') : null;
    return title && list.contains(title) ? title : null;
  }

  list.addEventListener('pointerover', (event) => {
    if (event.pointerType === 'touch') return;
    const title = titleAt(event.target);
    if (title) show(title.closest('.record'), false);
  });

  list.addEventListener('pointerout', (event) => {
    const title = titleAt(event.target);
    if (!title || !state.row || title.closest('.record') !== state.row) return;
    const to = event.relatedTarget;
    if (to instanceof Node && (title.contains(to) || tooltip.contains(to))) return;
    closeSoon();
  });

  tooltip.addEventListener('pointerenter', () => {
    clearTimeout(state.closeTimer);
    state.closeTimer = 0;
  });

  tooltip.addEventListener('pointerleave', (event) => {
    const to = event.relatedTarget;
    const title = state.row ? titleOf(state.row) : null;
    if (title && to instanceof Node && title.contains(to)) return;
    closeSoon();
  });

  list.addEventListener('focusin', (event) => {
    const row = event.target instanceof Element ? event.target.closest('.record') : null;
    if (row && list.contains(row) && row === event.target && row.matches(':focus-visible')) show(row, true);
  });

  list.addEventListener('focusout', (event) => {
    if (!state.keyboard || !state.row || event.target !== state.row) return;
    const to = event.relatedTarget;
    if (to instanceof Node && state.row.contains(to)) return;
    close();
  });

  list.addEventListener('click', close);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') close();
  });
  // Any scroll moves the title away from the tooltip; the tooltip's own
  // scrolling (a long gist in a short window) is not such a scroll.
  document.addEventListener('scroll', (event) => {
    if (event.target instanceof Node && tooltip.contains(event.target)) return;
    if (state.row) close();
  }, { capture: true, passive: true });
  window.addEventListener('resize', close);
  window.addEventListener('blur', close);
  window.addEventListener('pointermove', (event) => {
    state.point = { x: event.clientX, y: event.clientY };
  }, { passive: true });

  function afterRender() {
    const row = state.row;
    if (!row || row.isConnected) return;
    let replacement = null;
    if (state.point) {
      const under = document.elementFromPoint(state.point.x, state.point.y);
      const title = titleAt(under);
      if (title) replacement = title.closest('.record');
      else if (!tooltip.hidden && under instanceof Node && tooltip.contains(under)) {
        replacement = [...list.querySelectorAll('.record')].find((candidate) => linkOf(candidate) === state.link) ?? null;
      }
    }
    if (replacement && linkOf(replacement) === state.link) {
      state.row = replacement;
      if (!tooltip.hidden && tooltip.id) replacement.setAttribute('aria-describedby', tooltip.id);
      place();
    } else {
      close();
    }
  }

  return { close, afterRender };
}
