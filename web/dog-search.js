// Dog words, pet-shop words and the written variants of a dog search phrase.
// Pure module: patterns and tables are built once here and only read.

// A word that says the text is about a dog.
export const dogWord =
  /강아지|반려견|애견|새끼견|댕댕|멍멍|견주|포메|말티[즈푸]|몰티즈|푸들|비숑|시바견|리트리버|진돗개|치와와|시츄|요크셔|닥스훈트|웰시코기|보더콜리|비글|불독|스피츠/;

// A pet shop, grooming salon or supply store, or a typical salon service.
export const storeTopic =
  /(?:애견|펫)\s*(?:샵|샾|숍|용품(?:점|매장)|미용)|(?:반려견|강아지|반려동물)\s*(?:용품(?:점|\s*매장)|미용|매장)|(?:애견|펫)\s*매장|(?:강아지|애견|반려견)\s*(?:위생\s*미용|첫\s*미용|곰돌이\s*컷|털\s*엉킴)/;

// The shop word itself, in any of the spellings people type.
export const shopWord = /(?:애견|펫)\s*[샵샾숍]/;

// The spellings a shop word is searched under, in the order they are tried.
export const shopSpellings = Object.freeze(['애견샵', '애견샾', '애견숍', '펫샵', '펫숍', '펫샾']);

export const groomingWord = /(?:애견|반려견|강아지|반려동물|펫)\s*미용(?:실|숍|샵|샾|사)?/;

// A dog noun with its particle, followed by a word boundary or a compound part.
export const dogNoun =
  /(강아지|반려견|애견)(을|를|은|는|가|이(?=\s|$)|와|과)?(?=$|\s|[?!.,]|옷|의류|건강|행동|질병|패딩|미용|용품|동반|훈련|산책|사료|간식|병원)/;

// Words of working in (or hiring for) a shop rather than visiting it.
export const employment =
  /구인|구직|취업|채용|일자리|면접|이력서|월급|시급|일당|급여|(?:알바|아르바이트)(?!생?\s*(?:가|분이|직원이)\s*(?:추천|권|말해))|직원\s*(?:모집|뽑|구함|구해|구하|지원)|미용사.{0,12}(?:되는\s*법|되려|되려면|하는\s*일|직무|자격증)|(?:샵|숍|샾|미용실|용품점)(?:에서|에)\s*일(?:하|해|하려|하고|하려면)/;

// The nouns a dog noun is swapped for, each with its particles: the pairs
// 을/를, 은/는, 이/가, 과/와 follow whether the noun ends in a consonant.
const nounForms = Object.freeze([
  { noun: '강아지', particles: { 을: '를', 를: '를', 은: '는', 는: '는', 이: '가', 가: '가', 과: '와', 와: '와' } },
  { noun: '반려견', particles: { 을: '을', 를: '을', 은: '은', 는: '은', 이: '이', 가: '이', 과: '과', 와: '과' } },
  { noun: '애견', particles: { 을: '을', 를: '을', 은: '은', 는: '은', 이: '이', 가: '이', 과: '과', 와: '과' } },
]);

const visitQuestion = /예약|시착|교환|영업\s*시간|몇\s*시|(?:옷|사료|간식).{0,12}(?:추천|구매|구입)/;
const otherPet = /고양이|반려묘|햄스터|도마뱀|관상어/;
const storeTopicAll = new RegExp(storeTopic.source, 'g');

function unique(list) {
  return [...new Set(list)];
}

/** The phrase, then its written variants (shop spellings or dog nouns), without repeats. */
export function dogQueries(phrase) {
  const text = String(phrase ?? '');
  if (shopWord.test(text)) {
    return unique([text, ...shopSpellings.map((spelling) => text.replace(shopWord, () => spelling))]);
  }
  if (dogNoun.test(text)) {
    const variants = nounForms.map(({ noun, particles }) =>
      text.replace(dogNoun, (_, _noun, particle) => noun + (particle ? particles[particle] : '')));
    return unique([text, ...variants]);
  }
  return [text];
}

/**
 * Whether a question is about a pet shop, and how: "" (not a shop question),
 * "work" (working in one), "otherPet" (a shop question about another animal)
 * or "customer".
 */
export function storeIntent(question) {
  const title = String(question?.title ?? '');
  const text = title + ' ' + String(question?.authorText ?? '');
  const directory = String(question?.directory ?? '');
  if (!storeTopic.test(text) && !storeTopic.test(directory)) return '';
  if (employment.test(title)) return 'work';
  if (!visitQuestion.test(title) && employment.test(text)) return 'work';
  if (otherPet.test(text) && !dogWord.test(text.replace(storeTopicAll, ' '))) return 'otherPet';
  return 'customer';
}

// Shop-visit situations with their two paragraphs; the first matching row wins.
const storeVisits = Object.freeze([
  {
    name: 'fitting',
    test: (text) => /시착|(?:한\s*번\s*)?입혀\s*(?:봐도|볼\s*수|보고\s*(?:살|사))/.test(text),
    paragraphs: [
      '매장에서 옷을 입혀 보려면 먼저 그 매장이 강아지 동반 입장을 받는지, 입혀 볼 수 있는 샘플 옷이 따로 있는지 전화로 물어보세요. 매장마다 위생 때문에 판매용 옷은 입혀 보지 못하게 하는 곳도 있어요.',
      '입혀 볼 수 있다면 목둘레와 가슴둘레에 손가락 두 개가 들어가는지, 앞다리를 움직일 때 겨드랑이가 끼지 않는지 확인해 보세요. 입혀 볼 수 없다면 집에서 잘 맞는 옷을 가져가 같은 부위의 치수를 나란히 대어 비교하면 실패가 줄어요.',
    ],
  },
  {
    name: 'firstGrooming',
    test: (text) => groomingWord.test(text) && /예약|첫\s*미용|처음\s*(?:가|이용|맡)|준비물/.test(text),
    paragraphs: [
      '첫 미용을 예약할 때는 원하는 스타일을 한 번에 설명하기보다 얼굴, 몸통 길이, 다리와 발, 꼬리처럼 한 부분씩 나눠 말하고 참고할 사진을 함께 보여 주세요. 그래야 미용사와 생각하는 모양이 어긋나지 않아요.',
      '예약하면서 목욕, 발톱, 귀 청소, 항문낭처럼 기본 가격에 무엇이 포함되는지, 맡기는 시간과 데리러 갈 시간을 확인해 두세요. 아이가 싫어하는 부위나 예민한 곳이 있다면 미리 알려 주면 미용사가 더 조심해서 다룰 수 있어요.',
    ],
  },
  {
    name: 'openingHours',
    test: (text) => /영업\s*시간|몇\s*시.{0,7}(?:열|닫|까지)|오늘.{0,8}(?:여나요|하나요)|예약.{0,5}(?:필수|해야)/.test(text),
    paragraphs: [
      '영업시간은 같은 이름의 매장이라도 지점마다 다르고, 정기 휴무나 임시 휴무가 있을 수 있어요. 지도 앱에서 가려는 지점을 찾아 영업시간과 휴무일 안내를 먼저 확인해 보세요.',
      '미용이나 목욕처럼 예약이 필요한 서비스는 당일에 자리가 없을 수 있으니, 출발하기 전에 전화로 원하는 서비스가 그 시간에 가능한지 한 번 더 확인하고 가시는 게 좋아요.',
    ],
  },
]);

/** Two paragraphs for a shop-visit question (fitting, first grooming, opening hours), or null. */
export function storeDraft(text) {
  const source = String(text ?? '');
  if (!storeTopic.test(source) || employment.test(source)) return null;
  const visit = storeVisits.find((row) => row.test(source));
  return visit ? [...visit.paragraphs] : null;
}
