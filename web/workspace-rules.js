// The decisions of the answer workspace that need no page: which words a
// question is about, how scene readings join a draft, which replacement
// texts are accepted, and what the review line and the row label say.
// Everything here is a pure function over strings and plain records.

import { reviewAnswer, publicationIssue } from './answer-text.js';
import { lengthIssue } from './checked-length.js';
import { fitsFocus } from './question-intent.js';
import { vagueProse, voiceBody } from './reply-voice.js';
import { groundingIssue } from './symptom-context.js';
import { unsupportedJobHistory } from './workspace-parts.js';

export const videoMention = '루미온에서는 반려견 영상에 담긴 몸짓과 울음소리도 함께 살펴볼 수 있어요.';

export const brandWords = Object.freeze({ dog: '루미온', jobs: '새솔링' });

export const texts = Object.freeze({
  waitingBody: '질문 원문을 읽은 뒤 초안을 작성해요.',
  blankJobBody: '작성자가 쓴 본문을 확인한 뒤 답변을 준비해요.',
  researchOffline: '자료 검색에 연결하지 못했어요. 자료 다시 찾기로 재시도할 수 있어요.',
  keptLimited: '확인할 수 있는 범위에서 작성한 초안이에요.',
  keptLocal: '내장 자료로 작성한 초안이에요.',
  keptDraft: '기존 초안을 유지했어요.',
  checkWording: '찾은 자료의 문구를 확인해야 해요.',
  searchAgain: '관련 자료를 다시 찾을 수 있어요.',
  meaningWithheld: '원문의 뜻에 맞는지 확인되지 않아 자동 초안을 보류했어요.',
  reading: '질문 원문을 읽는 중이에요…',
  checking: '질문 원문을 확인하고 있어요.',
  emptyQuestion: '질문 본문에 읽을 수 있는 글이 없어요.',
  videoOnly: '작성자가 글 없이 영상만 올렸어요.',
  readFailed: '원문을 읽지 못했어요.',
  keptEdited: ' 수정한 답변은 그대로 두었어요.',
  keptShown: ' 먼저 작성한 답변을 표시했어요.',
  bodyUnavailable: '질문 본문을 열 수 없어요.',
  researching: '질문에 맞는 자료를 찾아 원문을 읽고 있어요…',
  closedQuestion: '이 질문은 네이버에서 답변 접수를 마감했어요.',
  comparing: '질문자가 쓴 본문과 답변을 대조하고 있어요…',
  reviewed: ' · 문구 점검 완료',
  copied: '답변을 복사했어요.',
  copyByHand: '답변을 선택한 뒤 Ctrl+C로 복사해 주세요.',
});

export const basisLabels = Object.freeze({
  title: '제목 기준 초안',
  preview: '질문 미리보기 반영',
  body: '질문 본문 반영',
  edited: '수정한 답변',
});

export const rowLabels = Object.freeze({
  closed: '마감',
  edited: '직접 수정',
  unread: '본문 확인 전',
  review: '검토 필요',
  ready: '초안 준비',
});

export const publishLabels = Object.freeze({
  busy: '게시 진행 중',
  scenes: '영상 읽는 중…',
  retry: '미등록 확인 후 다시 게시',
  ready: '게시하기',
});

const subjectWord = /[가-힣a-z]{2,}/g;
const particle = /(?:에서는|이라고|이라는|에서|으로|에게|처럼|하고|이나|이랑|이라|을|를|은|는|이|가|에|도)$/;
const commonStarts = ['강아지', '반려견', '애견', '질문', '우리', '저희', '궁금', '안녕', '어떤', '어떻', '어떡',
  '무슨', '뭐', '뭔가', '주세요', '되는', '제가', '지금', '오늘', '있어', '있나', '하는', '이거', '이런', '대해',
  '정말', '알려', '하는데', '혹시', '사람', '위해'];

// subjectWords(question) -> the words of the question that name its subject.
export function subjectWords(question) {
  const words = String(question ?? '').toLowerCase().match(subjectWord) || [];
  return words
    .map((word) => word.replace(particle, ''))
    .filter((word) => word.length >= 2 && !commonStarts.some((start) => word.startsWith(start)));
}

// sharesSubject(question, answer) -> true when the answer names a word of
// the question's subject, or when the question has no such word.
export function sharesSubject(question, answer) {
  const words = subjectWords(question);
  if (words.length === 0) return true;
  const compact = String(answer ?? '').toLowerCase().replace(/\s+/g, '');
  return words.some((word) => compact.includes(word));
}

// draftSignature(mode, greeting, item, data) -> the text naming every input
// an item's plan is built from.
export function draftSignature(mode, greeting, item, data) {
  const videos = Array.isArray(data?.videos) && data.videos.length > 0;
  const groups = [...(item?.groups ?? [])].map(String).sort();
  return JSON.stringify([mode, greeting, item?.title ?? '', data?.body ?? '', videos, groups]);
}

export function paragraphsOf(text) {
  return String(text ?? '').split('\n\n');
}

// bodyOf(text) -> the text without its first paragraph (the greeting).
export function bodyOf(text) {
  return paragraphsOf(text).slice(1).join('\n\n');
}

// afterGreeting(text, greeting) -> what follows the greeting, trimmed.
export function afterGreeting(text, greeting) {
  const source = String(text ?? '');
  const head = String(greeting ?? '').trim();
  if (head && source.startsWith(head)) return source.slice(head.length).trim();
  return bodyOf(source).trim();
}

// directoryOf(link, id) -> the question's directory number for publishing,
// or an empty text when it or the question id is not all digits.
export function directoryOf(link, id) {
  let dir = '';
  try {
    dir = new URL(String(link ?? ''), 'https://invalid.invalid/').searchParams.get('dirId') ?? '';
  } catch {
    dir = '';
  }
  const digits = /^[0-9]{1,20}$/;
  return digits.test(dir) && digits.test(String(id ?? '')) ? dir : '';
}

function numbersOf(text) {
  const found = String(text ?? '').match(/\d+(?:[.,]\d+)*/g) || [];
  return [...new Set(found)].sort().join('\u0000');
}

function length(text) {
  return [...String(text ?? '')].length;
}

// rewriteIssue(draftBody, revisedBody, greeting) -> true when a model
// revision must not replace the draft: other numbers, a length outside 0.60
// to 1.45 times the draft, the greeting repeated, or hollow prose.
export function rewriteIssue(draftBody, revisedBody, greeting) {
  const draft = String(draftBody ?? '');
  const revised = String(revisedBody ?? '');
  if (!revised.trim()) return true;
  if (numbersOf(draft) !== numbersOf(revised)) return true;
  const ratio = length(revised) / Math.max(1, length(draft));
  if (ratio < 0.6 || ratio > 1.45) return true;
  const head = String(greeting ?? '').trim();
  if (head && revised.includes(head)) return true;
  return vagueProse(revised);
}

// acceptRewrite(plan, reply, context) -> the plan carrying the model's
// revision, or null when the revision is refused. `context` holds
// `mode` (the field) and `greeting` (the greeting the draft begins with).
export function acceptRewrite(plan, reply, { mode, greeting }) {
  const head = String(greeting ?? '').trim();
  const draftBody = afterGreeting(plan?.text, head);
  const revised = voiceBody(String(reply ?? '').trim()).trim();
  if (rewriteIssue(draftBody, revised, head)) return null;
  const candidate = `${head}\n\n${revised}`;
  const proposal = { ...plan, text: candidate, voiced: true };
  if (unsupportedJobHistory(candidate, plan?.jobReading)) return null;
  if (reviewAnswer(candidate, proposal, head) || publicationIssue(candidate, mode)) return null;
  if (!fitsFocus(mode, proposal)) return null;
  return proposal;
}

// rewritable(plan) -> false for drafts that must stay word for word: urgent
// and health answers, texts with credit lines or a licence notice.
export function rewritable(plan) {
  if (!plan?.text || plan.voiced || plan.limited) return false;
  if (plan.mode === 'health' || plan.mode === 'emergency') return false;
  if (/^(?:출처|참고)\s*·/m.test(plan.text)) return false;
  return !/creativecommons\.org/i.test(plan.text);
}

// sceneParagraphs(notes, videoCount) -> the scene readings in video order,
// each named by its video when there is more than one.
export function sceneParagraphs(notes, videoCount) {
  const entries = [...(notes ?? new Map())].filter(([, text]) => text).sort(([a], [b]) => a - b);
  return entries.map(([index, text]) => {
    if (videoCount <= 1) return text;
    const name = `${index + 1}번 영상`;
    return text.startsWith('영상') ? name + text.slice('영상'.length) : `${name}을 보면, ${text}`;
  });
}

// withScenes(base, context, keepOrder) -> the text with the scene readings
// merged in and, for dog answers, the video mention. `context` holds `mode`
// (field), `videoCount`, `plan` and `notes` (video index -> reading).
export function withScenes(base, { mode, videoCount, plan, notes }, keepOrder = false) {
  const text = String(base ?? '');
  if (!videoCount || plan?.mode === 'health' || plan?.mode === 'emergency') return text;
  if (!text) return '';
  const paragraphs = paragraphsOf(text);
  const fresh = sceneParagraphs(notes, videoCount).filter((scene) => !text.includes(scene));
  const at = keepOrder ? paragraphs.length : Math.min(2, paragraphs.length);
  paragraphs.splice(at, 0, ...fresh);
  let merged = paragraphs.join('\n\n');
  const kind = plan?.intent?.kind;
  if (mode === 'dog' && kind !== 'regret' && kind !== 'comfort' &&
      !merged.includes('몸짓과 울음소리') && !merged.includes(videoMention)) {
    merged += `\n\n${videoMention}`;
  }
  return merged;
}

// withoutMention(text) -> the text without a trailing video mention.
export function withoutMention(text) {
  const source = String(text ?? '').trimEnd();
  if (!source.endsWith(videoMention)) return source;
  return source.slice(0, source.length - videoMention.length).trimEnd();
}

// researchOutcome(base, reply, context) -> the plan research leaves behind.
// `context` holds `mode` (field), `greeting` (profile greeting), `question`
// (the read question {text, body, videos}) and `title` (the item's title).
export function researchOutcome(base, reply, { mode, greeting, question, title }) {
  const answer = typeof reply?.text === 'string' ? reply.text.trim() : '';
  const links = Array.isArray(reply?.links) ? reply.links : [];
  const status = typeof reply?.status === 'string' ? reply.status : '';
  const head = String(base?.opening || greeting || '').trim();
  const candidate = answer ? `${head}\n\n${voiceBody(answer)}` : '';
  const proposal = {
    ...base,
    mode: reply?.medical === true ? 'health' : mode === 'jobs' ? 'jobs' : 'specific',
    sources: [],
    text: candidate,
    originalLinks: links,
    note: status,
    researched: true,
    retryable: false,
    localDraft: false,
    limited: false,
  };
  const intent = base?.intent;
  const subject = intent?.kind === 'focused'
    ? String(intent.body ?? '')
    : `${title ?? ''} ${question?.body ?? ''}`;
  const ownRequest = base?.jobReading?.ownRequest;
  const accepted = candidate !== '' &&
    !base?.needsContextReview &&
    (!ownRequest || sharesSubject(String(ownRequest), answer)) &&
    !unsupportedJobHistory(candidate, base?.jobReading) &&
    !vagueProse(afterGreeting(candidate, head)) &&
    sharesSubject(subject, answer) &&
    fitsFocus(mode, proposal) &&
    !reviewAnswer(candidate, proposal, head) &&
    !publicationIssue(candidate, mode);
  if (accepted) return proposal;

  const kept = { ...base, researched: true, retryable: true };
  if (base?.text) {
    kept.note = base.limited ? texts.keptLimited : base.localDraft ? texts.keptLocal : texts.keptDraft;
  } else {
    kept.note = candidate ? texts.checkWording : status || texts.searchAgain;
    if (links.length) kept.originalLinks = links;
  }
  return kept;
}

// jobMeaningOutcome(base, reply, greeting) -> the plan after the model's
// reading of a jobs question; `reply` is null when no reply arrived.
export function jobMeaningOutcome(base, reply, greeting) {
  const answer = typeof reply?.text === 'string' ? reply.text.trim() : '';
  if (answer) {
    const head = String(greeting ?? '').trim();
    const candidate = `${head}\n\n${answer}`;
    const need = typeof reply.need === 'string' ? reply.need : '';
    const proposal = {
      ...base, mode: 'jobs', text: candidate, meaningChecked: true, voiced: true, note: '', minimum: 0,
      intent: { ...(base?.intent ?? {}), gist: need },
    };
    if (!unsupportedJobHistory(candidate, base?.jobReading) &&
        !reviewAnswer(candidate, proposal, head) && !publicationIssue(candidate, 'jobs')) {
      return proposal;
    }
  }
  return { ...base, text: '', meaningChecked: reply != null, voiced: true, minimum: 0, note: texts.meaningWithheld };
}

// rowLabel(facts) -> the short draft label of a row. `facts`: `closed`,
// `edited`, `cached`, `plan`, `greeting`.
export function rowLabel({ closed, edited, cached, plan, greeting }) {
  if (closed) return rowLabels.closed;
  if (edited) return rowLabels.edited;
  if (!cached) return rowLabels.unread;
  if (!plan?.text || lengthIssue(plan, plan.text) || reviewAnswer(plan.text, plan, greeting)) return rowLabels.review;
  return rowLabels.ready;
}

// panelActions(facts) -> what the review line, the copy button and the
// publish button show. `facts`: `disabled` (editor), `text` (editor text),
// `edited`, `closed`, `plan`, `greeting`, `generatedBody`, `readingJob`,
// `writerNote`, `basis`, `sourceReady`, `dir`, `busy`, `pendingScenes`
// (count), `priorAttempt`, `mode`.
export function panelActions(facts) {
  const { disabled, text = '', edited, closed, plan, greeting, generatedBody, readingJob, writerNote,
    basis, sourceReady, dir, busy, pendingScenes, priorAttempt, mode } = facts;
  const blank = !String(text).trim();
  const short = !edited && Boolean(lengthIssue(plan, generatedBody));

  let review = '';
  let attention = false;
  if (disabled) {
    review = '';
  } else if (closed) {
    review = texts.closedQuestion;
  } else {
    const note = reviewAnswer(text, plan ?? {}, greeting) || (edited ? '' : lengthIssue(plan, generatedBody));
    if (readingJob) {
      review = texts.comparing;
    } else if (writerNote && !edited && (!note || blank)) {
      review = writerNote;
    } else if (note) {
      review = note;
      attention = true;
    } else {
      review = (edited ? basisLabels.edited : basisLabels[basis] ?? basisLabels.title) + texts.reviewed;
    }
  }

  const copyDisabled = Boolean(disabled || blank || short);
  const publishHidden = Boolean(disabled || blank || !sourceReady || closed || !dir);
  const publishDisabled = Boolean(busy || readingJob || pendingScenes > 0 || short ||
    groundingIssue(text, plan ?? {}) || publicationIssue(text, mode));
  const publishLabel = busy ? publishLabels.busy
    : pendingScenes > 0 ? publishLabels.scenes
      : priorAttempt ? publishLabels.retry : publishLabels.ready;
  return { review, attention, copyDisabled, publishHidden, publishDisabled, publishLabel };
}
