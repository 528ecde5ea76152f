// The pieces the answer workspace borrows from modules that may not be in the
// interface yet: the jobs composer and its question reading, the media panel
// with its two model helpers, the reference list, and the publish and profile
// controls. Each is looked up once, at load, by its module and export name;
// while a module or an export is missing, the stand-in below is used, so the
// workspace keeps working and picks the real piece up as soon as it ships.

async function optional(path) {
  try {
    return await import(path);
  } catch {
    return {};
  }
}

const [jobs, concern, media, references, controls] = await Promise.all([
  optional('./jobs.js'),
  optional('./job-concern.js'),
  optional('./question-media.js'),
  optional('./reference-view.js'),
  optional('./answer-controls.js'),
]);

function pick(module, name, fallback) {
  return typeof module[name] === typeof fallback ? module[name] : fallback;
}

// The jobs field's default greeting, as the jobs composer defines it.
export const jobIntro = pick(jobs, 'jobIntro', '안녕하세요 일자리 구인구직 새솔링 입니다');

// Without the jobs composer every jobs question gets a held plan that
// research may fill.
export const prepareJobAnswer = pick(jobs, 'prepareJobAnswer', (intro, title, summary, body, groups, intent) =>
  ({ text: '', mode: 'manual', hits: [], note: '질문 본문에 맞는 참고 자료를 찾고 있어요.', researchable: true, intent }));

export const readJobQuestion = pick(concern, 'readJobQuestion', () => null);

export const unsupportedJobHistory = pick(concern, 'unsupportedJobHistory', () => false);

async function requestJSON(path, body, signal) {
  const init = body === undefined
    ? { signal }
    : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), signal };
  const reply = await fetch(path, init);
  const data = await reply.json().catch(() => ({}));
  if (!reply.ok) throw new Error(data?.message || '요청을 마치지 못했어요.');
  return data;
}

export const modelStatus = pick(media, 'modelStatus', async (signal) => {
  const data = await requestJSON('vision-status', undefined, signal);
  return { online: Boolean(data?.online), ready: Boolean(data?.ready) };
});

// The rewrite request of the media module: the draft without its greeting
// and the length of the whole draft as the target.
export const rewriteAnswer = pick(media, 'rewriteAnswer', async (mode, question, plan, signal) => {
  const paragraphs = String(plan?.text ?? '').split(/\n\s*\n/);
  const base = paragraphs.slice(1).join('\n\n');
  const data = await requestJSON('compose', { question, mode, base, target: String(plan?.text ?? '').length }, signal);
  return typeof data?.text === 'string' ? data.text.trim() : '';
});

// Without the media panel the video box stays hidden and empty.
export const mountMedia = pick(media, 'mountMedia', (box) => {
  if (!box) return;
  box.replaceChildren();
  box.hidden = true;
});

// The reference list of a draft: one link per line, opening in a new tab
// without a referrer; hidden when the plan has no link.
export const showPlanLinks = pick(references, 'showPlanLinks', (panel, plan, mode, question) => {
  if (!panel) return;
  const list = panel.querySelector('ul') || panel.appendChild(document.createElement('ul'));
  const planLinks = typeof references.planLinks === 'function' ? references.planLinks : () => [];
  const links = planLinks(plan, mode, question);
  list.replaceChildren(...links.map(([label, address]) => {
    const entry = document.createElement('li');
    const anchor = document.createElement('a');
    anchor.href = address;
    anchor.target = '_blank';
    anchor.rel = 'noopener noreferrer';
    anchor.referrerPolicy = 'no-referrer';
    anchor.textContent = `${label} ↗`;
    entry.append(anchor);
    return entry;
  }));
  panel.hidden = links.length === 0;
});

// attachControls(host) wires the publish button and the profile dialog to
// the workspace; `host` is described in editor.js. Without the controls the
// publish button does nothing when pressed.
export const attachControls = pick(controls, 'attachControls', () => {});
