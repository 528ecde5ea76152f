// The held plan: what a composer returns when it will not offer a draft.
// The workspace shows `note` in the review line instead of an editor text.

export const defaultManualNote = '질문 본문에 맞는 참고 자료를 찾고 있어요.';

// manualDraft(note, researchable) -> an empty plan of mode `manual`.
// `researchable` false keeps research and the fallback answer away from it.
export function manualDraft(note = defaultManualNote, researchable = true) {
  return { text: '', mode: 'manual', hits: [], note, researchable };
}
