// The question cache: one read of a question's body, summary and videos
// (POST "summary") shared by the tooltip, the answer panel and the draft
// rebuild, kept for 10 minutes and bounded at 300 questions.

export const cacheLimit = 300;
export const freshMs = 600000;

/** A reply of the summary endpoint that is not a usable question. */
export class QuestionError extends Error {}

/**
 * The summary endpoint could not be reached at all. It carries no text of
 * its own: the tooltip and the answer panel each say it in their own words.
 */
export class QuestionUnreachable extends Error {
  constructor() {
    super('');
    this.name = 'QuestionUnreachable';
  }
}

/**
 * A cache of question data keyed by the question link. Entries stay fresh
 * for `fresh` ms; storing into a full cache drops the entry stored first.
 */
export function questionStore(limit = cacheLimit, fresh = freshMs) {
  const entries = new Map();
  return {
    get size() {
      return entries.size;
    },
    fresh(link, now) {
      const entry = entries.get(link);
      return entry && now - entry.time < fresh ? entry.data : undefined;
    },
    store(link, data, now) {
      // A link stored again moves to the end, so insertion order stays storing order.
      entries.delete(link);
      while (entries.size >= limit) entries.delete(entries.keys().next().value);
      entries.set(link, { data, time: now });
    },
    forget(link) {
      entries.delete(link);
    },
  };
}

const cache = questionStore();

/** Fresh data for the link, or undefined. */
export function cachedQuestion(link) {
  return cache.fresh(link, Date.now());
}

/** Drops the link's entry, so the next read asks the server again. */
export function forgetQuestion(link) {
  cache.forget(link);
}

function linkKeys(link) {
  try {
    const url = new URL(link);
    return { id: url.searchParams.get('docId') ?? '', dir: url.searchParams.get('dirId') ?? '' };
  } catch {
    return { id: '', dir: '' };
  }
}

/**
 * The question's {text, body, videos}. Fails with a QuestionError carrying
 * the message to show, with QuestionUnreachable when the request never
 * reached the server, and with an AbortError when it was cancelled.
 */
export async function getQuestion(link, title, signal) {
  const cached = cachedQuestion(link);
  if (cached) return cached;
  const { id, dir } = linkKeys(link);
  let reply;
  try {
    reply = await fetch('summary', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ id, dir, title: String(title ?? '') }),
      signal,
    });
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new QuestionUnreachable();
  }
  let data = null;
  try {
    data = await reply.json();
  } catch (error) {
    if (signal?.aborted) throw error;
    data = null;
  }
  if (!reply.ok) {
    const message = typeof data?.message === 'string' && data.message ? data.message : '질문 본문을 확인할 수 없어요.';
    throw new QuestionError(message);
  }
  const body = typeof data?.body === 'string' ? data.body : '';
  const videos = Array.isArray(data?.videos) ? data.videos : [];
  if (!body.trim() && videos.length === 0) throw new QuestionError('질문 본문에 읽을 수 있는 글이 없어요.');
  const question = { text: typeof data?.text === 'string' ? data.text : '', body, videos };
  if (!signal?.aborted) cache.store(link, question, Date.now());
  return question;
}
