// The smallest answer workspace the result list can drive: a plain panel
// under the clicked row and an empty draft label on every row. The list
// falls back to it only while the full workspace module is missing.

/** Same operations as the full workspace: open, close, setMode, prepareRow, ensureResearch, checkJobMeaning, refreshOpen, id, panel. */
export function answerWorkspace() {
  const panel = document.getElementById('answerPanel');
  const state = { item: null, row: null };

  function close() {
    state.row?.setAttribute('aria-expanded', 'false');
    state.item = null;
    state.row = null;
    panel.hidden = true;
    panel.remove();
  }

  function open(row, item, force = false) {
    if (!force && state.item && state.item.id === item.id) {
      close();
      return;
    }
    close();
    state.item = item;
    state.row = row;
    row.setAttribute('aria-expanded', 'true');
    row.after(panel);
    panel.hidden = false;
  }

  document.getElementById('answerClose')?.addEventListener('click', () => {
    const row = state.row;
    close();
    row?.focus({ preventScroll: true });
  });

  return {
    open,
    close,
    setMode() {
      close();
    },
    prepareRow() {
      return '';
    },
    async ensureResearch() {
      return undefined;
    },
    async checkJobMeaning() {
      return undefined;
    },
    refreshOpen() {
      if (state.row && state.item) open(state.row, state.item, true);
    },
    get id() {
      return state.item?.id ?? null;
    },
    get panel() {
      return panel;
    },
  };
}
