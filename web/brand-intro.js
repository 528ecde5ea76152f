// The dog account's greetings and the automatic choice among them. A greeting
// the user configured is always used as it is; only the default greeting
// lets the answer's topic pick one of the four.

export const greetings = Object.freeze({
  default: '안녕하세요. 원하는 옷은 실시간으로 입혀 보고, 우리 강아지의 몸짓과 울음소리도 알아보는 앱, 루미온입니다.',
  fitting: '안녕하세요. 우리 강아지에게 원하는 옷을 화면에서 바로 입혀 보는 앱, 루미온입니다.',
  behaviour: '안녕하세요. 영상 속 강아지의 몸짓과 울음소리를 살펴보는 앱, 루미온입니다.',
  brief: '안녕하세요. 루미온입니다.',
});

export const defaultDogGreeting = greetings.default;

export const openingPatterns = Object.freeze({
  clothing: /옷|패딩|치수|가슴둘레|코디|사이즈|입혀|입힐|가상\s*피팅|우비|조끼|원피스|내복|니트/,
  movement: /울음|울어|울어요|몸짓|행동|짖|으르렁|분리\s*불안|킁킁|꼬리|입질|무는|하울링|핥|냄새.{0,15}맡|산책.{0,10}당기|훈련/,
  serious: /시한부|보낼\s*준비|떠나보|무지개\s*다리|숨을?\s*못\s*쉬|아파요|수술|통증|악성\s*종양/,
});

const fittingHits = new Set(['fit', 'style', 'wash', 'winter', 'rain', 'fabric', 'dressing']);

// openingFor(plan, focus) -> the greeting the topic calls for.
export function openingFor(plan, focus) {
  const kind = plan?.intent?.kind;
  if (plan?.mode === 'health' || plan?.mode === 'emergency' || kind === 'regret' || kind === 'comfort'
    || openingPatterns.serious.test(focus)) return greetings.brief;
  const hits = Array.isArray(plan?.hits) ? plan.hits : [];
  if (hits.some((hit) => fittingHits.has(hit)) || openingPatterns.clothing.test(focus)) return greetings.fitting;
  if (plan?.mode === 'behavior' || openingPatterns.movement.test(focus)) return greetings.behaviour;
  return greetings.default;
}

// answerOpening(plan, configured, mode, title, body) -> a copy with `opening`
// set and the greeting at the head of the text swapped for the chosen one.
// Applying it again to its own result changes nothing.
export function answerOpening(plan, configured, mode, title = '', body = '') {
  if (!plan || mode !== 'dog') return plan;
  const setting = String(configured ?? '');
  const previous = String(plan.opening || setting).trim();
  const intent = plan.intent;
  const focus = intent?.kind === 'focused' ? String(intent.body ?? '') : `${body} ${title}`;
  const chosen = setting.trim() === defaultDogGreeting ? openingFor(plan, focus) : setting;
  const text = typeof plan.text === 'string' ? plan.text : '';
  const head = previous + '\n\n';
  if (!previous || !text.startsWith(head)) return { ...plan, opening: chosen };
  return { ...plan, text: chosen.trim() + '\n\n' + text.slice(head.length), opening: chosen };
}
