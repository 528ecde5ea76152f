// Reads what the author of a question really asks before any answer is composed,
// writes the two reflection answers (regret and comfort), and owns the last check
// every composer applies: an answer to a focused request must speak to the field
// the request names.
//
// Only the author's own title and body are evidence here; search snippets and
// topic labels never reach this module. Everything is synchronous and pure: the
// patterns and tables below are built once at load and only read afterwards.
//
// ---------------------------------------------------------------------------
// The drafting plan: the record every composer returns.
// Only `text`, `mode` and `hits` are always present.
//
//   text            the whole answer as shown in the editor: greeting, a blank line
//                   ("\n\n"), then paragraphs separated by blank lines; empty when
//                   the composer holds the answer back.
//   mode            kind of answer: guide | specific | health | emergency | care |
//                   behavior | context | general | manual | jobs. Chooses the
//                   greeting, the review rules, whether paragraphs may be added and
//                   whether notes read from videos are appended.
//   hits            guide keys of the dog composer's table that the answer covers;
//                   [] from every other producer.
//   key             template that produced the text ("reflection", "comfort",
//                   "vocal", "groom-…", "backup-…", "breed", "personal-…", …).
//   sources         reference keys the reference drawer turns into links
//                   ("corn:<condition>" points into the canine directory).
//   originalLinks   [label, url] pairs shown after the source links.
//   occupations     occupation classification codes (jobs only).
//   note            shown in the review line when there is no text, or why the
//                   answer was held back.
//   researchable    true: research may replace this plan (held and fallback
//                   plans); false: no research and no fallback answer; unset on a
//                   composed answer, which is not researched automatically.
//   intent          the question intent record the answer was tested against.
//   opening         the greeting the answer begins with.
//   neuroEvidence   seizure state: "unconfirmed" | "reported" | "ended".
//   minimum         when positive, the length review reports a shorter text.
//   localDraft, limited                     set by the fallback answer.
//   researched, retryable, voiced, meaningChecked   set by the workspace.
//   jobReading, needsContextReview          jobs only.
//
// An answer section (from knowledge modules that do not build a whole text) is
// { mode, key?, sources?, paragraphs }: paragraphs without the greeting.
//
// The question intent record, told by `kind`:
//   { kind: 'unchanged', current? }              compose from the whole question;
//                                                 `current` is live-emergency text.
//   { kind: 'focused', gist, title, body, fields } compose for the stated request
//                                                 only; `title`/`body` stand in for
//                                                 the question's own.
//   { kind: 'regret', body, gist, comfort, current }   dog only.
//   { kind: 'comfort', body, gist }                    dog only.
// ---------------------------------------------------------------------------

/** Field labels per mode, in table order: [key, pattern]. */
export const fields = Object.freeze({
  dog: Object.freeze([
    ['fit', /사이즈|치수|등\s*길이|가슴\s*둘레|옷\s*크기|몇\s*호/],
    ['fashion', /옷|패딩|판초|우비|조끼|의류|코디|세탁|원단/],
    ['behavior', /짖|물어요|입질|냄새.{0,12}맡|산책|꼬리|훈련|행동|분리불안|으르렁/],
    ['stool', /설사|혈변|묽은\s*변|변이\s*묽/],
    ['feeding', /사료|간식|식욕|먹이|급여/],
    ['sound', /낑낑|끙끙|숨소리|울음소리/],
    ['eye', /눈곱|눈물|충혈/],
    ['ear', /귓속|귀를|귀가|외이염/],
    ['injury', /절뚝|다쳤|상처|통증|다리.{0,8}아파/],
    ['treatment', /수술|치료|진료|병원|약물/],
    ['support', /위로|마지막\s*시간|남은\s*시간|곁에|편안하게/],
    ['sport', /플라이볼|캐니크로스|어질리티|노즈워크/],
  ]),
  jobs: Object.freeze([
    ['accommodation', /숙식|기숙사|숙소|식사\s*제공/],
    ['pay', /일당|급여|임금|월급|시급|수당/],
    ['hiring', /일자리|구직|구인|채용|어디서.{0,9}(?:보|찾|구)/],
    ['term', /무슨\s*뜻|무슨\s*일|용어|야리끼리|담당\s*업무|어떤\s*일/],
    ['apply', /면접|자기소개|이력서/],
    ['law', /불법|법률|산재|고소|주휴|퇴직금/],
  ]),
});

/** The keys of `fields[mode]` whose pattern matches the text, in table order. */
export function labels(mode, text) {
  const table = fields[mode] || fields.dog;
  const s = String(text || '');
  return table.filter(([, pattern]) => pattern.test(s)).map(([key]) => key);
}

/** The sentence patterns that carry this module's decisions. */
export const patterns = Object.freeze({
  askEnding: /[?？]|(?:궁금(?:해|합|한|하)|알고\s*싶|알려\s*(?:주|줘)|여쭤|문의드|어떻게\s*해야|[일할될울볼]까요|인가요|나요|는지요|는지\s*싶|해주실)/,
  pivot: /정작\s*(?:궁금한|알고\s*싶은)\s*(?:건|것은|점은)|(?:제가\s*|제일\s*|가장\s*|진짜\s*)?(?:궁금한|묻고\s*싶은|여쭤보고\s*싶은|알고\s*싶은)\s*(?:건|것은|점은|부분은)|제\s*질문은/,
  notAsking: /(?:묻|여쭤|물어|문의|질문|궁금|알고\s*싶).{0,28}(?:아니|아닌)|(?:질문|문의|치료법|치료\s*방법|처방|추천|설명|숙식|숙소)(?:은|는|이|가)?\s*(?:필요\s*없|말고|빼고)/,
  reset: /(?:말고(?:요)?|아니라|아니(?:고|구)(?:요)?|아닌데(?:요)?|필요\s*없(?:고|는데)|(?:얘기|이야기|설명)(?:는|은)?\s*됐고)[,，\s]*/,
  backwards: /(?:그때|그\s*당시|진작|미리|일찍|빨리|좀\s*더\s*일찍|조금만\s*더|일찌감치|바로|제때|하루만\s*더|늦지\s*않).{0,64}(?:더라면|다면|으면|었으면|았다면|했어야|갈\s*걸|갔어야|을걸|할걸)/,
  alternate: /(?:살(?:\s*(?:수|릴|았|지|렸))|살아|치료.{0,16}(?:받|했|됐|가능)|수술.{0,12}(?:받|할|가능)|나았|나을|괜찮았|막을|달라졌|달랐|회복|안\s*(?:죽|떠났)|더\s*(?:함께|오래)|늦.{0,10}(?:걸|건|탓|결과))/,
  blame: /(?:제|내|저의|나의|보호자)\s*(?:잘못|탓|책임)|(?:제가|내가|저\s*때문에|제\s*무지).{0,36}(?:무지|놓친|늦|몰라|무심|안\s*가|죽|못\s*살|망친)|(?:너무\s*)?미안|자책|죄책감|살릴\s*수\s*있었|살릴\s*수도\s*있었/,
  illness: /진단|수술|종양|암(?:이|을|에|으로|이라|입니다)|병원|진료|치료|수의사|말기|시한부|보낼\s*준비|무지개\s*다리|떠나보냈|세상을\s*떠/,
  currentCare: /(?:지금|오늘|앞으로|남은\s*(?:날|시간)|마지막).{0,45}(?:해\s*줄|해줄|돌보|돌봐|편하|어떻게\s*(?:지내|해|해야|보내))/,
  emergency: /숨(?:을|이)?\s*(?:못\s*(?:쉬|쉽|셔)|쉬지\s*못|쉬기\s*(?:어렵|힘))|호흡\s*곤란|경련|발작|의식|반응.{0,6}없|쓰러|잇몸.{0,6}(?:푸르|파래)|배.{0,5}빵빵|헛구역질|소변.{0,7}못|삼켰|먹어\s*버렸/,
  established: /진단.{0,8}(?:받|들)|판정.{0,5}받|종양|말기|시한부|수술.{0,12}(?:했|받|어렵|없|결정)|안락사.{0,9}(?:했|결정)|떠나보[낸냈]|보내[줬준]|죽었|세상을\s*떠|무지개\s*다리|보낼\s*준비/,
  historical: /그때|당시|예전|이전|작년|지난|전에는|그랬|더라면|했다면|였다면|았으면|었으면|친구.{0,8}강아지|예를\s*들|검색|가정|만약/,
  resolved: /멎|멈췄|지금은\s*(?:괜찮|멀쩡|정상)|회복했|한\s*적\s*없|는\s*(?:건|것은)\s*아니|하지\s*않|하지는\s*않|아니에요|없었/,
  present: /지금|방금|현재|아직도|계속|막\s|하고\s*있|중이|못\s*(?:쉬어|쉬고|쉬어요)|의식이\s*없어요|반응이\s*없어요/,
});

// Helpers built from the patterns above, also once.
const resetEvery = new RegExp(patterns.reset.source, 'g');
const deniedPivot = /^(?:그게\s*)?아(?:니|닌|닙)/;
const unitCut = /(?<=[?？!。])|(?<=\.)\s+/;
const onlyMarks = /^[.!?？]+$/;
const emergencyCut = /[,，]|(?:지만|였는데|었는데)\s*|(?=지금(?:도|은)?\s)/;
const legalClaim = /(?:법적|손해배상|소송)/;
const humanPatient = /(?:어머니|아버지|엄마|아빠|할머니|할아버지|남편|아내|보호자)(?:가|께서|는|의)?\s*.{0,12}(?:암|악성|종양).{0,10}(?:진단|수술|판정)/;
const dogPatient = /(?:강아지|아이|반려견)(?:는|가|에게|한테).{0,18}(?:악성|종양|암\s*진단)/;
const regretReason = /(?:(?:늦|놓쳤|몰랐|무지|넘겼|못\s*알아|못\s*챙|빨리|병원에\s*안|가지\s*않).{0,45}(?:탓|미안|죄책|후회|잘못)|(?:제\s*(?:탓|잘못)|제가\s*(?:무지|잘못))|살릴\s*수\s*있었)/;
const timeLeft = /말기|시한부|남은\s*(?:날|시간)|보낼\s*준비|마지막.{0,10}(?:시간|며칠)/;
const alreadyGone = /떠나보냈|세상을\s*떠났/;
const independentSubject = /(?:절차|준비물|준비서류|준비\s*서류|예약|장례|장묘|비문|등록|증명서|해지|위탁|동반|탑승|운송|대여|급행|신청|수료증)/;
const pointsBack = /^(?:그때|그거|그건|그게|이거|이게|그렇게|이런|이렇게|그럼|언제|왜|어떻게|얼마)/;

/**
 * Cuts a body into sentence units: after "?", "？", "!" and "。", after a "."
 * followed by white space, and at every run of line breaks. Units are trimmed;
 * empty units and units of punctuation only are dropped.
 */
export function sentenceUnits(body) {
  const units = [];
  for (const line of String(body || '').split(/[\r\n]+/)) {
    for (const piece of line.split(unitCut)) {
      const unit = piece.trim();
      if (unit && !onlyMarks.test(unit)) units.push(unit);
    }
  }
  return units;
}

/**
 * The request one unit makes: { text, strong }. `strong` marks a request the
 * author stated explicitly (a pivot or a turn away from something else) or a
 * unit that only says what is not asked (then `text` is empty).
 */
export function actualRequest(unit) {
  const { pivot, notAsking, reset, askEnding } = patterns;
  const turn = pivot.exec(unit);
  if (turn) {
    const rest = unit.slice(turn.index + turn[0].length).trim();
    if (rest && !deniedPivot.test(rest) && !notAsking.test(rest)) {
      return { text: rest, strong: true };
    }
  }
  const refuses = notAsking.test(unit);
  if (refuses || reset.test(unit)) {
    const pieces = unit.split(resetEvery);
    if (pieces.length >= 2) {
      const last = pieces[pieces.length - 1].trim();
      if (last && !notAsking.test(last) && askEnding.test(last)) {
        return { text: last, strong: true };
      }
    }
    if (refuses) return { text: '', strong: true };
  }
  return { text: unit, strong: false };
}

/**
 * The pieces of the units that describe an emergency happening now, joined with
 * spaces. Past or finished trouble does not count. Always empty in jobs mode.
 */
export function liveEmergency(mode, units) {
  if (mode !== 'dog') return '';
  const { emergency, present, historical, resolved } = patterns;
  const live = [];
  for (const unit of units) {
    for (const raw of unit.split(emergencyCut)) {
      const piece = (raw || '').trim();
      if (piece && emergency.test(piece) && present.test(piece) &&
          !historical.test(piece) && !resolved.test(piece)) {
        live.push(piece);
      }
    }
  }
  return live.join(' ');
}

function union(lists) {
  const out = [];
  for (const list of lists) for (const key of list) if (!out.includes(key)) out.push(key);
  return out;
}

function inTableOrder(mode, keys) {
  const table = fields[mode] || fields.dog;
  return table.map(([key]) => key).filter((key) => keys.includes(key));
}

/**
 * Reads the author's title and body and returns a question intent record.
 * The title only feeds the background fields of the focus test; every other
 * test reads the body.
 */
export function understandQuestion(mode, title = '', body = '') {
  const { askEnding, pivot, notAsking, backwards, alternate, blame, illness,
    currentCare, established } = patterns;
  const units = sentenceUnits(body);
  const whole = units.join(' ');
  const requests = units.map(actualRequest);

  const asked = [];
  for (const request of requests) {
    if (request.text && askEnding.test(request.text)) asked.push(request.text);
  }
  for (const request of requests) {
    if (request.strong && request.text && !asked.includes(request.text)) asked.push(request.text);
  }
  const askedText = asked.join(' ');

  const current = liveEmergency(mode, units);
  const human = humanPatient.test(whole) && !dogPatient.test(whole);
  const dogStory = mode === 'dog' && !human;

  // 1. Regret: grief and self-blame after an illness or a death.
  if (dogStory && illness.test(whole) && reflects(whole, asked, askedText) &&
      !legalClaim.test(askedText)) {
    const direct = asked.filter((s) => backwards.test(s) || alternate.test(s) || blame.test(s));
    const pivots = requests.filter((r) => r.strong && r.text);
    const lastPivot = pivots.length ? pivots[pivots.length - 1].text : '';
    const pivotAgrees = !lastPivot || backwards.test(lastPivot) || blame.test(lastPivot) ||
      alternate.test(lastPivot);
    if (pivotAgrees && (direct.length > 0 || (asked.length === 0 && blame.test(whole)))) {
      const blaming = units.filter((u) => blame.test(u));
      return {
        kind: 'regret',
        body: whole,
        gist: direct.length ? direct.join(' ') : (blaming[blaming.length - 1] || ''),
        comfort: currentCare.test(askedText),
        current,
      };
    }
  }

  // 2. Comfort: how to spend the time that is left.
  if (dogStory && !current && established.test(whole) && currentCare.test(askedText) &&
      timeLeft.test(whole) && !alreadyGone.test(whole)) {
    return {
      kind: 'comfort',
      body: whole,
      gist: asked.filter((s) => currentCare.test(s)).join(' '),
    };
  }

  // 3. An emergency is answered from the whole question.
  if (current) return { kind: 'unchanged', current };

  // 4. Focus.
  const excluded = units.filter((unit, i) => requests[i].strong && requests[i].text !== unit);
  const askedFields = labels(mode, askedText);
  const background = union([
    labels(mode, title),
    ...units.filter((unit) => !asked.includes(unit)).map((unit) => labels(mode, unit)),
  ]);
  const otherSubject = background.some((key) => !askedFields.includes(key));
  const independent = asked.length === 1 && independentSubject.test(askedText);

  // 5 and 6. Nothing to separate.
  if (asked.length === 0) return { kind: 'unchanged' };
  if (excluded.length === 0) {
    if ((askedFields.length === 0 && !independent) || !otherSubject) return { kind: 'unchanged' };
    if (!independent && asked.some((s) => labels(mode, s).length === 0)) return { kind: 'unchanged' };
  }

  // 7. Context units: plain statements about the asked fields only.
  const context = new Set();
  units.forEach((unit, i) => {
    if (requests[i].strong || asked.includes(unit)) return;
    const own = labels(mode, unit);
    if (own.some((key) => askedFields.includes(key)) && own.every((key) => askedFields.includes(key))) {
      context.add(i);
    }
  });

  // 8. A request that points back ("왜", "그거") carries its subject along.
  if (askedFields.length === 0 && !independent && pointsBack.test(askedText)) {
    const first = requests.findIndex((r) => asked.includes(r.text));
    const before = [];
    for (let i = 0; i < first; i++) {
      const unit = units[i];
      if (!notAsking.test(unit) && !pivot.test(unit) && !askEnding.test(unit)) before.push(i);
    }
    if (before.length) context.add(before[before.length - 1]);
  }

  // 9 and 10. The selected text.
  const selected = [];
  units.forEach((unit, i) => {
    if (context.has(i)) selected.push(unit);
    else if (asked.includes(requests[i].text)) selected.push(requests[i].text);
  });
  if (selected.length === 0) return { kind: 'unchanged' };
  return {
    kind: 'focused',
    gist: askedText,
    title: askedText,
    body: selected.join('\n'),
    fields: inTableOrder(mode, askedFields),
  };
}

function reflects(whole, asked, askedText) {
  const { backwards, alternate, established, blame } = patterns;
  if (backwards.test(whole) && alternate.test(whole)) return true;
  const blamed = asked.length ? askedText : whole;
  return established.test(whole) && blame.test(blamed) && regretReason.test(whole);
}

// ---------------------------------------------------------------------------
// Focus check.

/** Words that show an answer speaks to a field even without its label words. */
export const focusSynonyms = Object.freeze({
  jobs: Object.freeze({
    term: /가리키|부르|말해요|뜻해|표현|작업|하는 일|일이에요|업무예요/,
    accommodation: /방|침구|숙박|식비/,
    apply: /지원|채용 담당/,
    pay: /금액|보수|수령|공수/,
  }),
  dog: Object.freeze({
    fit: /재어|재는|실측|여유|치수/,
    fashion: /옷|입혀|벗기|소재|원단/,
    behavior: /긴장|신호|익숙|몸짓|냄새|놀이|보상/,
    feeding: /먹|급여/,
    support: /곁|같이 있어|익숙한/,
  }),
});

/** The note of a plan held back because it missed the focused request. */
export const focusNote = '작성자가 물은 내용에 직접 답할 수 있는 원문을 찾고 있어요.';

function paragraphsOf(text) {
  return String(text || '').split(/\n[ \t]*\n/).map((p) => p.trim()).filter(Boolean);
}

/**
 * True when the plan answers its intent's focused request, judged on the first
 * two paragraphs after the greeting; true as well when no focus applies.
 */
export function fitsFocus(mode, plan) {
  const intent = plan && plan.intent;
  if (!plan || !plan.text || !intent || intent.kind !== 'focused') return true;
  if (!Array.isArray(intent.fields) || intent.fields.length === 0) return true;
  if (plan.mode === 'emergency') return true;
  const content = paragraphsOf(plan.text).slice(1, 3).join(' ');
  if (labels(mode, content).some((key) => intent.fields.includes(key))) return true;
  const synonyms = focusSynonyms[mode] || {};
  return intent.fields.some((key) => synonyms[key] && synonyms[key].test(content));
}

/**
 * The plan with `intent` attached when it answers the focused request;
 * otherwise a held, researchable plan with the focus note.
 */
export function focusChecked(mode, plan, intent) {
  const copy = { ...plan, intent };
  if (fitsFocus(mode, copy)) return copy;
  return { mode: 'manual', hits: [], text: '', researchable: true, intent, note: focusNote };
}

// ---------------------------------------------------------------------------
// Reflection answers.

const comfortParagraphs = Object.freeze([
  '남은 시간을 어떻게 보내야 할지 정하기가 참 어려우시죠. 아이가 아직 좋아하는 일을 아이의 속도에 맞춰 해 주세요. 산책을 끝까지 하거나 밥을 다 먹는 것을 매일의 목표로 삼지 않아도 괜찮아요.',
  '가까이 있는 방법은 아이가 고르게 해 주세요. 아이가 몸을 기대 오면 좋아하는 자리를 내어 주고, 혼자 쉬고 싶어 하면 그대로 쉬게 두세요. 쓰다듬을 때는 짧게 하고, 아이가 고개를 돌리면 멈춰 주세요.',
  '오늘 아이가 편안해 보였던 순간을 떠올려 보고, 내일은 그보다 조금 더 작게 계획해 보세요. 특별한 일이 없는 날에도 보호자님이 곁에 있다는 사실은 그대로 남아요.',
]);

const regretSigns = Object.freeze({
  notCancer: /(?:암|종양)(?:이|은|는|일)?\s*(?:아니라고|아니었|아닐까|의심|일까|일지도)|종양이라면/,
  cancer: /(?:악성|양성)\s*(?:종양|종괴)|종양|암\s*(?:진단|말기|판정|선고)|(?:폐|간|골육|림프|유선|비장|췌장)암/,
  loss: /떠나보냈|떠나보낸|세상을\s*떠났|무지개\s*다리를?\s*건넜|죽었(?:어요|습니다)|별이\s*됐(?:어요|습니다)|하늘나라로\s*갔(?:어요|습니다)/,
  goodbye: /보낼\s*준비|마음의?\s*준비|살\s*수\s*있는\s*날이\s*얼마|시한부/,
  late: /(?:늦게|늦었|뒤늦게|일찍|제때|넘겼|더\s*빨리|못\s*알아|안\s*갔|가지\s*않았)/,
  lostWeight: /(?:몸무게|체중|살).{0,10}(?:빠지|빠져|빠졌|줄었|줄기|감소)/,
  diarrhea: /설사/,
  noDiarrhea: /설사.{0,6}(?:없|아니|하지\s*않)/,
  feed: /사료.{0,15}(?:바꿨|바꾼|바꿔|바꾸|바뀌|교체|변경)/,
  sameFeed: /(?:원래|예전|기존)\s*(?:먹던\s*)?사료.{0,14}(?:바꿔|바꿨|돌아|다시)/,
  diagnosisLocation: /(?:배|복부)\s*(?:안|속)?(?:에|이|가).{0,22}(?:종양|암)/,
  inoperable: /수술.{0,10}(?:없|어렵|어려|불가)/,
  many: /(?:종양|암).{0,12}(?:가득|여러|많)|여러.{0,6}종양/,
  soughtHelp: /(?:병원[에을를]?\s*갔더니|데려갔더니|병원[에을를]?\s*갔는데|병원에\s*데려갔)/,
  appetite: /밥.{0,8}안\s*먹/,
  walk: /걷질\s*않|걷지\s*않|안\s*걸/,
  survival: /살릴|살\s*수|살았|죽지|안\s*죽|떠나지/,
  timing: /(?:한\s*달\s*반|두\s*달|한\s*달|일주일|보름|\d+\s*(?:일|주일|주|달|개월))\s*전/g,
  timingContext: /체중|몸무게|살이.{0,6}빠|증상이.{0,8}시작|설사|병원|검사/,
});

/**
 * "한달반 전" → "한 달 반 전" style phrase of the one time reference near a
 * symptom or a hospital visit; null when there is not exactly one.
 */
export function regretTiming(text) {
  const found = [...String(text).matchAll(regretSigns.timing)];
  if (found.length !== 1) return null;
  const start = found[0].index;
  const stretch = text.slice(Math.max(0, start - 32), start + 36);
  if (!regretSigns.timingContext.test(stretch)) return null;
  return found[0][0]
    .replace(/\s+/g, '')
    .replace('한달반', '한 달 반')
    .replace('한달', '한 달')
    .replace('두달', '두 달')
    .replace(/전$/, ' 전');
}

function regretParagraphs(read) {
  const t = String(read.body || '').replace(/\s+/g, ' ');
  const s = regretSigns;
  const cancer = !s.notCancer.test(t) && s.cancer.test(t);
  const loss = s.loss.test(t);
  const goodbye = s.goodbye.test(t);
  const early = patterns.backwards.test(t) || s.late.test(t);
  const timing = regretTiming(t);
  const period = timing ? `${timing}에` : '그때';
  const lostWeight = s.lostWeight.test(t);
  const diarrhea = s.diarrhea.test(t) && !s.noDiarrhea.test(t);

  const opening = loss
    ? '아이를 떠나보내고 나면 그날 했던 선택 하나가 마음에 오래 남을 수 있어요.'
    : goodbye
      ? '아이를 보낼 준비를 하라는 말을 듣고 나니, 그전에 지나쳤던 일이 자꾸 떠오르시겠어요.'
      : '그날 내가 뭘 다르게 했으면 어땠을까, 자꾸 그 생각이 드시겠어요.';

  const paragraphs = [];
  if (early) {
    const outcome = s.survival.test(t) ? '아이를 살릴 수 있었다고' : '결과가 달라졌을 거라고';
    paragraphs.push(`${opening} 하지만 ${period} 병원에 갔다면 ${outcome} 단정할 근거는 지금 없어요. 보호자님 잘못이 아니에요.`);
    const change = lostWeight && diarrhea ? '체중이 줄고 설사가 반복된 이유를'
      : lostWeight ? '체중이 줄어든 이유를'
        : diarrhea ? '설사가 이어진 이유를'
          : '아이 상태를';
    if (cancer) {
      const located = s.diagnosisLocation.test(t);
      const finding = located && s.many.test(t) ? '지금 배 안에 종양이 많이 보였다는 결과'
        : located ? '지금 배 안에 종양이 보인다는 결과'
          : s.inoperable.test(t) ? '지금은 수술이 어렵다는 설명'
            : '지금 알게 된 종양에 관한 설명';
      const close = s.inoperable.test(t)
        ? '지금 수술이 어렵다는 말이, 그때 수술했다면 아이를 살릴 수 있었다는 뜻은 아니에요.'
        : '더 일찍 발견할 기회가 있었다고 해서 치료 결과까지 보장되는 것은 아니에요.';
      paragraphs.push(`${period} 병원에 갔다면 ${change} 조금 더 일찍 살펴볼 기회는 있었을 거예요. 그렇지만 ${finding}만으로는 ${period} 종양이 어디까지 자라 있었는지 알 수 없어요. 치료로 할 수 있는 일도 종양의 종류와 퍼진 정도에 따라 달라져요. ${close}`);
    } else {
      paragraphs.push(`${period} 병원에 갔다면 ${change} 조금 더 일찍 살펴볼 수는 있었을 거예요. 하지만 그때 아이의 상태가 어땠는지와 치료로 무엇을 할 수 있었는지는 별개의 문제예요. 나중에 나온 결과만으로 그날의 선택이 아이의 앞날을 정했다고 말할 수는 없어요.`);
    }
  } else {
    paragraphs.push(`${opening} 결과가 나빴다는 사실만으로 보호자님의 선택이 원인이 되는 것은 아니에요.`);
    paragraphs.push('결정을 내리던 그날에는 그 뒤에 무슨 일이 생길지 알 방법이 없었어요. 다른 선택을 했다면 아이가 더 오래 함께했을 거라는 생각은 마음이 만든 가정이지, 확인된 사실이 아니에요.');
  }

  if (s.feed.test(t) && diarrhea) {
    const back = s.sameFeed.test(t)
      ? ' 원래 먹던 사료로 다시 바꾼 것도 아이가 불편한 이유를 살펴보려는 방법이었어요.'
      : '';
    paragraphs.push(`사료를 바꾼 직후에 설사를 하면 사료부터 의심하는 게 자연스러워요.${back} 그날 보호자님이 지금의 진단까지 알아차려야 했던 것은 아니에요.`);
  }

  if (patterns.blame.test(t)) {
    const saw = s.soughtHelp.test(t) && s.appetite.test(t) && s.walk.test(t)
      ? '아이가 밥을 먹지 않고 걸으려 하지 않을 때 보호자님은 아이를 병원에 데려가셨어요. 그때 보호자님이 보고 하신 일을 기억해 주세요. '
      : '';
    const point = early
      ? '그때 병원에 갔어야 했다는 마음은 충분히 이해돼요. 하지만 그 마음이 보호자님이 아이를 살릴 수 있었는데 놓쳤다는 증거는 아니에요.'
      : '미안한 마음이 든다고 해서 아이를 소홀히 돌봤다는 뜻은 아니에요.';
    paragraphs.push(saw + point);
  }

  if (read.comfort && !loss) {
    paragraphs.push('지금은 아이가 좋아하는 자리와 편한 자세로 쉬게 해 주세요. 아이가 곁을 찾으면 조용히 옆에 있어 주고, 혼자 눕고 싶어 하면 자기 자리를 내어 주세요.');
  }
  return { paragraphs, cancer };
}

/** The reflection answer for a `regret` or `comfort` intent; `intro` is the greeting. */
export function reflectionDraft(intro, read) {
  const greeting = String(intro || '').trim();
  const compose = (paragraphs) => [greeting, ...paragraphs].filter(Boolean).join('\n\n');
  if (read && read.kind === 'comfort') {
    return {
      text: compose(comfortParagraphs),
      mode: 'health',
      key: 'comfort',
      hits: [],
      sources: ['endOfLife'],
      intent: read,
    };
  }
  const { paragraphs, cancer } = regretParagraphs(read || {});
  const sources = [];
  if (cancer) sources.push('oncologyStage');
  if (read && read.comfort) sources.push('endOfLife');
  return {
    text: compose(paragraphs),
    mode: 'health',
    key: 'reflection',
    hits: [],
    sources,
    intent: read,
  };
}
