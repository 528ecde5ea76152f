// The page side of the publish stream: posts one answer and reports every
// event of the server's JSON-lines reply as soon as its line is complete.

export const publishTexts = Object.freeze({
  failed: '게시 요청을 처리하지 못했어요.',
  cut: '등록 결과를 받기 전에 연결이 끊겼어요. 원문에서 내 답변을 확인해 주세요.',
});

// The states after which the server sends nothing more.
export const finalStates = Object.freeze(['posted', 'already', 'error', 'uncertain']);

// Posts `payload` to "publish" and calls `report(event)` for every event.
// Resolves with the last event when it is final; a refused request resolves
// with an `error` event; a stream that ends (or breaks) before a final event
// rejects with the cut message. `options.fetch` stands in for the page's
// fetch (tests); `options.signal` aborts the request.
export async function publishSelected(payload, report, options = {}) {
  const doFetch = options.fetch ?? globalThis.fetch.bind(globalThis);
  const reply = await doFetch('publish', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(payload),
    signal: options.signal,
  });
  if (!reply.ok) {
    let message = '';
    try {
      const data = await reply.json();
      if (typeof data?.message === 'string') message = data.message;
    } catch {
      // not JSON: the general message below
    }
    const event = { state: 'error', message: message || publishTexts.failed };
    report(event);
    return event;
  }

  let last = null;
  const take = (line) => {
    if (!line.trim()) return;
    let event;
    try {
      event = JSON.parse(line);
    } catch {
      return;
    }
    last = event;
    report(event);
  };
  const reader = reply.body.getReader();
  const decoder = new TextDecoder('utf-8');
  let buffer = '';
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      for (let at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n')) {
        take(buffer.slice(0, at));
        buffer = buffer.slice(at + 1);
      }
    }
  } catch (error) {
    if (error?.name === 'AbortError') throw error;
    // A connection broken mid-stream is the same as a stream cut short.
  }
  take(buffer + decoder.decode());
  if (!last || !finalStates.includes(last.state)) throw new Error(publishTexts.cut);
  return last;
}
