// The page's copy of the completed-question marks (GET/POST "completed"):
// marking on the user's command with an undo, and reading the marks again
// whenever the window regains focus, because the user may have answered on
// the site in another window.
//
// Every read and change runs on one chain, each after the previous one has
// settled, so a focus read never overwrites a change made just before it.

const readFailed = '이 PC의 답변 완료 기록을 읽을 수 없어요.';
const saveFailed = '변경을 저장하지 못했어요. 다시 시도해 주세요.';
const unmarkedText = '답변 완료 표시를 취소했어요.';

function markedText(title) {
  return `‘${title}’ 답변 완료 · 목록에서 숨겼어요.`;
}

/**
 * The completion tracker. `redraw` is called after every read and change.
 * Returns {ready, has(id), mark(item), refresh(), clearFeedback()}.
 */
export function completionTracker(redraw) {
  const message = document.getElementById('completionMessage');
  const undo = document.getElementById('undoComplete');
  const retry = document.getElementById('retryCompleted');
  // The answer panel is taken out of the document while it is closed, so
  // its check box is held from the start rather than looked up each time.
  const markDone = document.getElementById('markDone');

  const state = {
    done: new Set(),
    ready: false,
    last: null,
    view: 0,
    chain: Promise.resolve(),
  };

  function enqueue(task) {
    const run = state.chain.then(task, task);
    state.chain = run.catch(() => {});
    return run;
  }

  async function read() {
    try {
      const reply = await fetch('completed', { cache: 'no-store' });
      if (!reply.ok) throw new Error(String(reply.status));
      const ids = await reply.json();
      if (!Array.isArray(ids)) throw new Error('not a list');
      state.done = new Set(ids.map(String));
      state.ready = true;
      if (state.last && !state.done.has(state.last.id)) {
        state.last = null;
        undo.hidden = true;
        message.textContent = '';
      }
      if (!retry.hidden) message.textContent = '';
      retry.hidden = true;
    } catch {
      message.textContent = readFailed;
      retry.hidden = false;
    }
    redraw();
  }

  function refresh() {
    return enqueue(read);
  }

  function change(item, done) {
    if (!item) return Promise.resolve();
    const view = state.view;
    if (markDone) markDone.disabled = true;
    undo.disabled = true;
    return enqueue(async () => {
      try {
        const reply = await fetch('completed', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ id: item.id, done }),
        });
        if (!reply.ok) throw new Error(String(reply.status));
        if (done) state.done.add(item.id);
        else state.done.delete(item.id);
        if (view !== state.view) {
          redraw();
        } else {
          state.last = done ? { id: item.id, title: item.title } : null;
          message.textContent = done ? markedText(item.title) : unmarkedText;
          undo.hidden = !done;
          redraw();
          if (done) {
            undo.disabled = false;
            undo.focus({ preventScroll: true });
          }
        }
      } catch {
        if (view === state.view) message.textContent = saveFailed;
      } finally {
        if (markDone) {
          markDone.checked = false;
          markDone.disabled = false;
        }
        undo.disabled = false;
      }
    });
  }

  undo.addEventListener('click', () => change(state.last, false));
  retry.addEventListener('click', () => refresh());
  window.addEventListener('focus', () => refresh());

  return {
    get ready() {
      return state.ready;
    },
    has(id) {
      return state.done.has(id);
    },
    mark(item) {
      return change(item, true);
    },
    refresh,
    clearFeedback() {
      state.last = null;
      state.view += 1;
      message.textContent = '';
      undo.hidden = true;
    },
  };
}
