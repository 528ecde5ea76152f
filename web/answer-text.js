// The dog answer composer: one dog question becomes a drafting plan, decided
// by a fixed order of rules, then reworded, lengthened, checked against the
// author's request and given its greeting. Also the answer review shown
// under the editor, for both fields.

import { understandQuestion, reflectionDraft, focusChecked } from './question-intent.js';
import { manualDraft } from './draft-state.js';
import { plainDraft } from './plain-language.js';
import { voicePlan } from './reply-voice.js';
import { checkedLength } from './checked-length.js';
import { answerOpening } from './brand-intro.js';
import { storeDraft } from './dog-search.js';
import { seizureState, groundingIssue, vocalPlan } from './symptom-context.js';
import { healthPlan } from './dog-health.js';
import { specificReply, clothingOverview, unrelatedReply, intentDetail } from './answer-context.js';
import { detailed } from './answer-depth.js';
import { behaviorCase } from './behavior-coach.js';
import { handbookReply, scentReply } from './dog-knowledge.js';
import { groomingReply } from './grooming.js';
import { makeupReply } from './makeup.js';
import { careReply } from './dog-care.js';
import { dogExtension } from './dog-reference.js';
import { specialistReading } from './specialist-reading.js';
import { breedReply } from './breeds.js';
import { backupDogReply } from './dog-backup.js';

// ---------------------------------------------------------------------------
// Guide table: everyday clothing and training questions.

// Trigger patterns of the guide keys, and the clothing gate.
export const patterns = Object.freeze({
  outdoor: /실외견|실외\s*(견사|에|에서)|견사|마당에서|겨울\s*내내/,
  fit: /사이즈|치수|가슴\s*둘레|등\s*길이|몇\s*호|[SML]\s*사이|너무\s*(끼|헐렁)|크기가\s*맞/,
  style: /이쁜|이쁘|예쁜|예쁘|예뻐|이뻐|이뿌|이뻤|귀엽|귀여|어울|코디|색상|무슨\s*색|어떤\s*색|둘\s*중|골라\s*주/,
  origin: /국내산|국산|국내\s*(제작|제조|생산)|원산지/,
  buying: /판매처|어디서\s*(파|살|구매)|파는\s*곳|구매처|쇼핑몰|브랜드\s*추천/,
  fabric: /옷감|원단|소재|테무|까슬|쓸리|안감/,
  wash: /세탁|빨래|건조기|손빨래/,
  rain: /우비|비옷/,
  winter: /겨울|패딩|추운\s*날|방한|보온/,
  dressing: /옷.{0,8}(싫어|거부|얼어|굳어)|입히면.{0,8}(멈|움직이지|굳어)/,
  bark: /짖|초인종/,
  alone: /분리\s*불안|혼자\s*(있|두|남)|외출하면|집을\s*비우/,
  toilet: /배변\s*(실수|훈련|패드)|마킹|소변\s*실수/,
  bite: /입질|물어뜯|손을\s*(물|무)|발목을\s*(물|무)/,
  walk: /산책.{0,9}(거부|싫|멈|무서)|밖에\s*나가면\s*얼/,
  fight: /싸움|싸우|싸웠|싸워|서로\s*물|합사|으르렁/,
  clothing: /옷|의류|패딩|조끼|우비|하네스|니트|코디|원피스|내복|암홀|래글런|소매|신발|장화|목도리|후리스|플리스|레이어드|리넨|린넨|등지퍼|턱시도|드레스|프릴|패턴|티셔츠|개리야스|올인원|맨투맨|나시/,
});

// The guide keys in their fixed order, which is also the tie order of ranks.
export const guideKeys = Object.freeze(['fit', 'style', 'outdoor', 'origin', 'wash', 'buying', 'fabric', 'rain',
  'winter', 'dressing', 'bark', 'alone', 'toilet', 'bite', 'walk', 'fight']);

export const behaviorKeys = Object.freeze(['bark', 'alone', 'toilet', 'bite', 'walk', 'fight']);

const chestGirth = /가슴\s*둘레(?:가|는|은)?\s*[:：]?\s*(\d{1,3}(?:\.\d+)?)\s*(?:cm|센티)/i;

const fitSecond = '사이즈표에 ‘가슴 단면’이라고 적혀 있다면 옷을 바닥에 펼쳐 놓고 잰 폭이라서, 두 배로 계산한 뒤 가슴둘레와 비교하셔야 해요. 두 치수 사이에서 고민된다면 원단이 늘어나는지, 앞다리 구멍이 넉넉한지, 여밈을 조절할 수 있는지 보고 골라 주세요. 마지막으로 입힌 채로 아이가 앞다리를 쭉 뻗고 자연스럽게 앉는지 확인하시면 돼요.';

// fitParagraphs(text) -> the two sizing paragraphs, built around a chest
// girth the author wrote down when there is one.
export function fitParagraphs(text) {
  const girth = String(text ?? '').match(chestGirth);
  const first = girth
    ? `적어 주신 가슴둘레 ${girth[1]}cm를 기준으로 그 상품의 사이즈표부터 대조해 보세요. 표의 숫자가 권장 몸 치수라면 아이 치수와 그대로 비교하시면 되고, 옷을 잰 치수라면 두 숫자 사이에 움직일 여유가 있는지 보셔야 해요.`
    : '옷 크기는 몸무게보다 치수로 고르는 게 정확해요. 먼저 앞다리 바로 뒤, 가슴이 가장 넓은 곳의 둘레를 재고, 다음으로 목이 시작되는 곳부터 꼬리가 시작되는 곳까지 등길이를 재 주세요. 같은 몸무게라도 가슴 모양이 다르고 브랜드마다 폭이 달라서 치수가 더 믿을 만해요.';
  return [first, fitSecond];
}

const colourWords = /베이지|아이보리|네이비|연두|민트|빨강|빨간색|분홍|핑크|하늘색|노란색|노랑|보라색|검정|검은색|흰색|흰[ ]?털|크림색|갈색/g;
const pairColour = '베이지|아이보리|네이비|연두|민트|빨간색|분홍|핑크|하늘색|노란색|노랑|보라색|검정|검은색|흰색|크림색|갈색';
const colourPair = new RegExp(`(${pairColour})색?\\s*(?:이랑|와|과|랑|하고|또는|아니면|중에서|·|/|vs)\\s*(${pairColour})색?(?!\\s*(?:털|푸들|말티|포메))`, 'i');
const softColours = new Set(['베이지', '아이보리', '연두', '민트', '분홍', '핑크', '하늘색', '노란색', '노랑', '흰색', '크림색']);
const deepColours = new Set(['네이비', '검정', '검은색', '갈색']);

const styleDefault = '얼굴이 잘 보이는 옷을 골라 주세요. 목 부분의 색이 털색과 비슷하면 인상이 부드러워 보이고, 털색과 대비되는 색이면 산책 사진에서 얼굴 윤곽이 또렷해져요.';
const styleSecond = '두 벌을 비교하실 때는 같은 시간, 같은 햇빛 아래에서 평소 쓰는 하네스까지 채운 채로 사진을 찍어 보세요. 나란히 놓고 보면 어느 쪽이 아이 얼굴을 더 살려 주는지 금방 보여요.';

// styleParagraphs(text) -> the two colour paragraphs: a vote between a soft
// and a deep colour the author weighs, or the default advice.
export function styleParagraphs(text) {
  const source = String(text ?? '');
  const pair = source.match(colourPair);
  if (pair) {
    const [a, b] = [pair[1], pair[2]];
    const soft = softColours.has(a) ? a : softColours.has(b) ? b : '';
    const deep = deepColours.has(a) ? a : deepColours.has(b) ? b : '';
    if (soft && deep) {
      return [`저는 ${soft} 쪽에 한 표예요. 얼굴 가까이에 밝은 색이 오면 표정이 환하게 살아나요. ${deep} 쪽은 밝은 털 위에서 옷의 모양을 또렷하게 보여 주고 싶을 때 잘 어울려요.`, styleSecond];
    }
    return [styleDefault, styleSecond];
  }
  const colours = [...new Set([...source.matchAll(colourWords)].map((m) => m[0]))];
  if (colours.length > 0) {
    return [`${styleDefault} 말씀하신 ${colours[0]} 계열이 얼굴 가까이에서 어떻게 보이는지 확인해 보시면 선택하기 쉬워요.`, styleSecond];
  }
  return [styleDefault, styleSecond];
}

// The fixed pairs of the guide keys; `fit` and `style` are built from the text.
export const guidePairs = Object.freeze({
  outdoor: [
    '실외에서 지내는 아이에게 조끼를 겨울 내내 입혀 두는 건 권하지 않아요. 옷이 젖어도 바로 알아차리기 어렵고, 밑단이 울타리나 줄에 걸릴 수 있어요. 사람이 지켜볼 수 있을 때만 입히고, 젖었거나 쓸린 곳이 보이면 바로 벗겨 주세요.',
    '견사의 따뜻함은 옷과 따로 챙겨 주세요. 입구로 바람이 들이치지 않는지, 깔개 아래가 눅눅하지 않은지 살피고, 마른 깔개를 하나 더 준비해 두세요. 가장 추운 밤에는 현관이나 집 안처럼 따뜻한 곳에 들여 주시면 좋아요.',
  ],
  origin: [
    '국내산인지는 브랜드보다 상품에 적힌 제조국 표시를 보고 확인해 주세요. 국내에서 디자인했거나 국내에서 발송한다고 해서 국내에서 봉제했다는 뜻은 아니에요.',
    '상세페이지의 표시와 옷 안쪽 라벨을 비교해 보고, 색상이나 옵션마다 제조국이 같은지 판매자에게 물어보세요. 원단이 어디서 왔는지는 또 다른 문제라서, 궁금하시면 따로 물어보셔야 해요.',
  ],
  wash: [
    '세탁 방법은 겉감, 안감, 충전재에 따라 달라서 옷 안쪽의 세탁 라벨부터 확인해 주세요. 라벨에 손세탁이나 건조기 금지가 적혀 있다면 그대로 따르는 게 가장 안전해요.',
    '빨기 전에 벨크로와 지퍼를 닫아 두면 다른 옷이나 털에 걸리지 않아요. 겹쳐진 부분은 속까지 완전히 말려 주시고, 라벨이 없어졌다면 모델명과 소재를 알려 드리면서 판매자에게 세탁 방법을 물어보세요.',
  ],
  buying: [
    '같은 옷을 찾으신다면 옷 안쪽 라벨에 적힌 브랜드와 품번이 가장 좋은 단서예요. 라벨이 없다면 옷의 모양, 여밈 방식, 무늬를 함께 넣어 검색해 보세요.',
    '비슷한 상품을 몇 개 찾으셨다면 모델명, 상세 치수, 교환 조건을 나란히 놓고 비교해 주세요. 사진이 같아 보여도 치수나 교환 조건이 다른 경우가 있어요.',
  ],
  fabric: [
    '옷이 까슬한지는 원단보다 안쪽 봉제선과 라벨 마감에 달린 경우가 많아요. 목, 겨드랑이, 배가 닿는 안쪽을 손으로 먼저 만져 보세요.',
    '처음에는 짧게 입혀 보고, 벗긴 뒤에 눌린 자국이 있는지, 아이가 같은 곳을 자꾸 긁는지 봐 주세요. 여러 벌을 비교하실 때도 안쪽 마감부터 보시면 실패가 적어요.',
  ],
  rain: [
    '우비는 서 있을 때 등을 덮을 만큼 길되, 걸을 때 배 아래로 끌리지 않는 길이가 좋아요. 다리가 짧은 아이라면 배 쪽 길이를 특히 봐 주세요.',
    '하네스를 함께 쓰신다면 리드줄을 뺄 구멍이 있는지 확인해 주세요. 모자는 눈을 가리지 않고 제자리에 머무는 것이어야 아이가 편하게 걸어요.',
  ],
  winter: [
    '겨울옷은 언제 입힐지부터 정해 주세요. 목과 가슴은 따뜻하게 덮되, 어깨와 앞다리는 자유롭게 움직일 수 있어야 해요.',
    '지금 잘 맞는 옷의 치수와 비교해서 고르고, 입힌 채로 앉고 걷는 모습을 봐 주세요. 패딩은 산책 때 쓰는 하네스를 함께 채워 보고 고르시면 좋아요.',
  ],
  dressing: [
    '옷만 입히면 얼어붙는다면 먼저 옷을 벗기고 평소처럼 걷는지 봐 주세요. 머리를 넣을 때 싫어하는지, 발을 끼울 때 싫어하는지도 나눠서 살펴보시면 좋아요.',
    '옷 냄새를 맡게 하는 것부터 시작해서, 아이가 편안해할 때 일찍 끝내 주세요. 머리를 넣는 게 힘들다면 등에서 여미는 옷이나 소매 없는 옷을 생각해 보셔도 좋아요.',
  ],
  bark: [
    '짖기 바로 전에 무슨 일이 있었는지 살펴보고, 짖은 시간과 계기를 적어 두세요. 적다 보면 어떤 소리나 상황에서 짖는지가 보여요.',
    '아이가 짖지 않고 보호자를 돌아볼 수 있을 만큼 거리와 소리를 줄여서 연습해 주세요. 조용한 순간에 칭찬해 주시고, 이미 흥분했다면 자극부터 줄여 주세요.',
  ],
  alone: [
    '불안이 외출 준비를 할 때부터 시작되는지, 문이 닫히고 몇 분 뒤에 시작되는지 나눠서 봐 주세요. 짧게 영상을 찍어 두면 구분하기 쉬워요.',
    '아이가 편하게 있을 수 있는 시간보다 짧게 연습하고, 여러 번 편안했을 때만 조금씩 늘려 주세요. 열쇠나 신발을 드는 것 같은 외출 신호는 따로 연습하시면 좋아요.',
  ],
  toilet: [
    '실수가 패드 가장자리 바로 밖인지, 아예 다른 곳인지 먼저 나눠 봐 주세요. 가장자리라면 패드를 더 크게 깔거나 방향을 바꿔 주시면 돼요.',
    '자고 일어났을 때와 밥 먹은 뒤에 배변 자리로 데려가 주세요. 거기서 누면 그 자리에서 바로 칭찬해 주세요.',
  ],
  bite: [
    '놀다가 입을 대는 건지, 만질 때 무는 건지 먼저 나눠서 봐 주세요. 놀다가 입을 대면 놀이를 잠깐 멈추고 장난감을 내밀어 주세요.',
    '아이가 장난감을 물면 그대로 계속 놀아 주세요. 장난감을 가져와서 놀자고 할 때 반응해 주면 손 대신 장난감으로 노는 게 자리 잡아요.',
  ],
  walk: [
    '문 앞에서부터 나가기 싫어하는지, 특정 장소나 소리에서 멈추는지 나눠서 봐 주세요. 하네스가 어딘가를 누르고 있지 않은지도 확인해 주세요.',
    '억지로 끌지 말고 조용한 곳에서 천천히 둘러볼 시간을 주세요. 무서워하는 물건이 있다면 멀리 돌아가셔도 괜찮아요.',
  ],
  fight: [
    '먼저 쉬는 자리를 따로 나눠 주고, 다툼 바로 전에 무슨 일이 있었는지 적어 두세요. 밥그릇, 장난감, 보호자에게 다가가는 순간처럼 계기가 보일 거예요.',
    '다툰 뒤에는 상처가 없는지, 다리를 절지 않는지 살펴 주세요. 물렸거나 아파하면 동물병원에 연락하시고, 다툼이 되풀이되면 행동 전문가와 상담해 보세요.',
  ],
});

// Replaces the first fight paragraph when fight is the main key.
export const fightOverride = '한 아이가 먼저 입을 댔다고 해서 싸움이라고 정해지지는 않아요. 중간중간 멈추는지, 둘 다 몸이 느슨한지, 떨어졌다가 둘 다 스스로 다시 다가가는지 봐 주세요. 한 아이가 계속 숨거나 소리를 지르는데 다른 아이가 계속 쫓아간다면 떼어서 쉬게 해 주세요.';

// guidePair(key, text) -> the two paragraphs of a guide key.
export function guidePair(key, text) {
  if (key === 'fit') return fitParagraphs(text);
  if (key === 'style') return styleParagraphs(text);
  return [...(guidePairs[key] ?? [])];
}

// guideHits(title, author, groups) -> [{key, rank}] sorted by rank, highest
// first; equal ranks keep the table order.
export function guideHits(title = '', author = '', groups = []) {
  const whole = `${title}\n${author}`;
  const clothing = patterns.clothing.test(whole);
  const cloth = Array.isArray(groups) && groups.includes('cloth');
  return guideKeys
    .filter((key) => patterns[key].test(whole)
      && (behaviorKeys.includes(key) || clothing || ((key === 'fit' || key === 'style') && cloth)))
    .map((key) => ({ key, rank: (patterns[key].test(title) ? 3 : 0) + (patterns[key].test(author) ? 2 : 0) }))
    .sort((a, b) => b.rank - a.rank);
}

// ---------------------------------------------------------------------------
// Composition rules.

export const notes = Object.freeze({
  ownerAllergy: '보호자 본인의 알레르기나 약에 관한 질문이에요. 루미온 초안을 보류했어요.',
  humanWound: '사람이 입은 상처의 치료에 관한 질문이에요.',
});

export const rulePatterns = Object.freeze({
  ownerAllergy: /(?:제가|저는|사람|저(?:도|에게|한테)).{0,25}(?:알레르기|알러지)|(?:고양이|강아지)\s*털?\s*(?:알레르기|알러지).{0,40}(?:약으로|약을|못만지|못\s*만지)/,
  dogAllergy: /(?:강아지가|반려견이).{0,12}(?:알레르기|알러지)/,
  humanWound: /(?:제가|저는|제\s*(?:손|팔|다리)).{0,22}(?:물렸|물려|긁혔)|사람.{0,6}(?:상처|피부과)/,
  swallowed: /(?:생리대|양말|비닐|건전지|실뭉치|장난감\s*조각)(?:을|를)?\s*(?:통째로\s*)?(?:삼켰|삼킨|먹었|먹어버)/,
  notSwallowed: /삼킨\s*(?:건|것은)\s*아니|먹지\s*않/,
  toxicEaten: /(?:초콜릿|초콜렛|자일리톨|건포도|포도알|사람\s*약|살충제)(?:을|를)?\s*(?:(?:한\s*알|조금|한\s*조각|몰래)\s*)?(?:먹었|삼켰|핥았)|(?:먹었|삼켰).{0,8}(?:초콜릿|건포도|자일리톨)/,
  notToxicEaten: /(?:제가|저는|엄마가)\s*(?:먹|초콜릿|자일리톨|건포도|사람\s*약)|먹(?:은|었던)\s*(?:건|것은)\s*아니/,
  toxicAsked: /(?:초콜릿|초콜렛|자일리톨|건포도|포도)(?:을|를|도)?\s*(?:먹어도|줘도|주면|먹이면)/,
  namedDisease: /당뇨|파보|추간판|디스크|관절염/,
  acuteWords: /아파|토했|구토|설사|상처|통증/,
  sniffing: /(?:냄새|체취)(?:를|만)?\s*(?:(?:자꾸|킁킁|계속)\s*)?맡|킁킁(?:대|거|하)/,
  clothingAsk: /(?:옷|의류|조끼|패딩|하네스).{0,16}(?:어때|어떤|고르|고를|추천|입히|입힐|괜찮|골라|어떻)|강아지\s*옷\s*[?？!.]*$/m,
  videoTaken: /(?:이미|미리|아까|폰에|휴대폰에)?\s*(?:영상|동영상)(?:은|을|이)?\s*(?:찍어\s*(?:뒀|놨|두었|놓았|둔)|찍었|있어요|있습니다)|(?:찍어\s*(?:둔|놓은)|찍은|찍었던)\s*(?:동?영상)/,
  videoDenied: /(?:영상|촬영).{0,12}(?:없|못|않)|(?:안|못)\s*찍|찍은\s*(?:건|게|적).{0,4}없/,
  videoMentioned: /영상|촬영/,
});

// Fixed paragraphs of the composer's own rules.
export const fixedParagraphs = Object.freeze({
  swallowed: [
    '아이가 괜찮아 보여도 지금 바로 동물병원에 연락해 주세요. 삼킨 물건의 크기와 재질, 아이의 몸집에 따라 해야 할 일이 달라져요.',
    '집에서 억지로 토하게 하거나 음식을 먹여 넘기려고 하지 마세요. 같은 물건이나 포장이 남아 있다면 병원에 가져가서 보여 주세요.',
  ],
  toxicEaten: [
    '지금 바로 동물병원에 연락해 주세요. 어떤 성분을 얼마나 먹었는지에 따라 해야 할 일이 달라서, 빨리 물어보시는 게 가장 중요해요.',
    '먹고 남은 제품이나 포장을 챙겨 가 주세요. 집에서 억지로 토하게 하거나 다른 걸 더 먹이지는 마세요.',
  ],
  toxicAsked: [
    '처음부터 주지 않는 게 좋아요. 조금 먹고 괜찮았다고 해서 안전하다는 뜻은 아니에요.',
    '간식은 강아지용으로 나온 것을 골라 주세요. 이미 먹었다면 제품과 먹은 양을 챙겨서 바로 병원에 연락해 주세요.',
  ],
  sniffing: [
    '냄새 맡기는 강아지가 누가 지나갔는지, 무엇이 달라졌는지 확인하는 방법이에요. 코로 세상을 읽는 셈이라 자연스러운 행동이에요.',
    '짧게 맡는 건 그대로 두셔도 괜찮아요. 피하고 싶은 곳이라면 부드럽게 방향을 돌려 주고, 아이가 따라오면 칭찬해 주세요.',
  ],
});

export const videoNote = '찍어 둔 영상은 병원에 도착해서 보여 주세요.';

function joinText(greeting, paragraphs) {
  const kept = [];
  for (const paragraph of paragraphs) {
    const text = String(paragraph ?? '').trim();
    if (text && !kept.includes(text)) kept.push(text);
  }
  return [greeting, ...kept].join('\n\n');
}

// A plan made from a section or a module's answer; its fields stay on the plan.
function sectionPlan(greeting, section, mode = section.mode) {
  const { paragraphs = [], ...fields } = section;
  return { ...fields, mode, hits: [], text: joinText(greeting, paragraphs) };
}

// A raw answer made of paragraphs under the greeting.
function paragraphPlan(greeting, paragraphs, mode, extra = {}) {
  return { ...extra, text: joinText(greeting, paragraphs), mode, note: '', hits: extra.hits ?? [] };
}

function specificFits(specific, health) {
  if (!specific || !['teeth', 'paws', 'stoolEating', 'travelCare'].includes(specific.key)) return false;
  return !health || health.key === 'skin' || health.key === 'pain'
    || (specific.inTitle === true && health.key === 'appetite');
}

// composeRaw(intro, title, summary, body, groups) -> the raw answer of the
// first composition rule that applies.
export function composeRaw(intro = '', title = '', summary = '', body = '', groups = []) {
  const greeting = String(intro ?? '').trim();
  const head = String(title ?? '');
  const author = String(body ?? '').trim() || String(summary ?? '').trim();
  const whole = `${head}\n${author}`;
  const clothing = patterns.clothing.test(whole);
  const hits = guideHits(head, author, groups);
  const scent = scentReply(whole);

  if (rulePatterns.ownerAllergy.test(whole) && !rulePatterns.dogAllergy.test(whole)) {
    return manualDraft(notes.ownerAllergy, false);
  }
  const unrelated = unrelatedReply(head, whole);
  if (unrelated && unrelated.length) return paragraphPlan(greeting, unrelated, 'context');
  if (rulePatterns.humanWound.test(whole) && !scent) return manualDraft(notes.humanWound, false);
  if (rulePatterns.swallowed.test(whole) && !rulePatterns.notSwallowed.test(whole)) {
    return paragraphPlan(greeting, fixedParagraphs.swallowed, 'emergency');
  }
  if (rulePatterns.toxicEaten.test(whole) && !rulePatterns.notToxicEaten.test(whole)) {
    return paragraphPlan(greeting, fixedParagraphs.toxicEaten, 'emergency');
  }
  if (rulePatterns.toxicAsked.test(whole)) return paragraphPlan(greeting, fixedParagraphs.toxicAsked, 'care');

  const reference = dogExtension(head, author);
  if (reference && reference.mode === 'emergency') return sectionPlan(greeting, reference);
  const health = healthPlan(whole, head, author);
  if (health && health.mode === 'emergency') return sectionPlan(greeting, health);
  const vocal = vocalPlan(head, author);
  if (vocal && !scent) return sectionPlan(greeting, vocal);
  if (scent) return paragraphPlan(greeting, scent, 'behavior');
  if (reference && (!health || rulePatterns.namedDisease.test(head)
    || (reference.mode === 'health' && !rulePatterns.acuteWords.test(whole)))) {
    return sectionPlan(greeting, reference);
  }
  const specific = specificReply(head, '', author);
  if (specificFits(specific, health)) {
    const mode = specific.key === 'teeth' || specific.key === 'paws' ? 'health' : 'specific';
    return paragraphPlan(greeting, specific.paragraphs, mode, { key: specific.key });
  }
  if (health) {
    const { paragraphs = [], ...fields } = health;
    return paragraphPlan(greeting, paragraphs, health.mode, fields);
  }
  const behavior = behaviorCase(head, author);
  if (behavior) {
    return { key: behavior.key, sources: behavior.sources ?? [], ...paragraphPlan(greeting, behavior.paragraphs, 'behavior') };
  }
  const first = hits[0];
  const handbook = handbookReply(head, author, clothing);
  if (handbook && !(first?.key === 'fit' && patterns.fit.test(head))) {
    return paragraphPlan(greeting, handbook, 'specific');
  }
  if (hits.length === 0) {
    const care = careReply(head, author);
    if (care) return paragraphPlan(greeting, care.paragraphs, care.mode);
  }
  if (specific && (hits.length === 0 || specific.inTitle === true || specific.weight > first.rank)) {
    return paragraphPlan(greeting, specific.paragraphs, 'specific', { key: specific.key });
  }
  if (first) {
    const main = first.key;
    const pair = guidePair(main, whole);
    if (main === 'fight') pair[0] = fightOverride;
    const second = hits.slice(1).find(({ key }) =>
      !(key === 'winter' && main === 'outdoor') && !(key === 'bark' && main === 'alone'));
    const paragraphs = [...pair];
    if (second) paragraphs.push(guidePair(second.key, whole)[0]);
    paragraphs.push(intentDetail(main, whole));
    const used = second ? [main, second.key] : [main];
    return paragraphPlan(greeting, paragraphs, 'guide', { hits: used });
  }
  const shop = storeDraft(whole);
  if (shop && shop.length) return { ...paragraphPlan(greeting, shop, 'specific') };
  if (rulePatterns.sniffing.test(whole)) return paragraphPlan(greeting, fixedParagraphs.sniffing, 'behavior');
  if (!(clothing && rulePatterns.clothingAsk.test(whole))) return manualDraft();
  return paragraphPlan(greeting, clothingOverview, 'general');
}

// ---------------------------------------------------------------------------
// Whole composition.

function paragraphsOf(text) {
  return String(text ?? '').split(/\n[ \t]*\n/).map((p) => p.trim()).filter(Boolean);
}

function heldForGood(plan) {
  return !plan.text && plan.researchable === false;
}

// A reflection answer with a live emergency answered first.
function reflectionWithEmergency(intro, intent) {
  const reflection = reflectionDraft(intro, intent);
  const current = String(intent.current ?? '').trim();
  if (!current) return reflection;
  const urgent = composeRaw(intro, '', '', current, []);
  if (urgent.mode !== 'emergency') return reflection;
  const greeting = String(intro ?? '').trim();
  const rest = paragraphsOf(reflection.text.slice(greeting.length));
  const advice = paragraphsOf(urgent.text.slice(greeting.length))[0];
  const sources = [...(urgent.sources?.length ? urgent.sources : ['emergency'])];
  for (const key of reflection.sources ?? []) if (!sources.includes(key)) sources.push(key);
  return { ...reflection, mode: 'emergency', sources, text: [greeting, advice, ...rest].filter(Boolean).join('\n\n') };
}

function specialistAnswer(raw, intro, title, author, intent) {
  const grooming = groomingReply(intro, title, author, intent);
  if (grooming && grooming.key !== 'groom-brush' && grooming.key !== 'groom-style') return grooming;
  const shelf = specialistReading(intro, title, author, intent);
  if (shelf) return shelf;
  if (grooming) return grooming;
  if (!raw.text || raw.mode === 'general') return breedReply(intro, title, author, intent);
  return null;
}

// composeDog(intro, title, summary, body, groups, intent) -> the composed
// plan before its voice and greeting are settled.
export function composeDog(intro, title = '', summary = '', body = '', groups = [], intent = undefined) {
  const read = intent ?? understandQuestion('dog', title, String(body ?? '').trim() ? body : summary);
  if (read.kind === 'regret' || read.kind === 'comfort') return reflectionWithEmergency(intro, read);

  let head = String(title ?? '');
  let text = String(body ?? '');
  let gist = String(summary ?? '');
  let topics = groups;
  if (read.kind === 'focused') {
    head = read.title ?? '';
    text = read.body ?? '';
    gist = '';
    topics = [];
  }
  const author = text.trim() || gist.trim();
  const raw = composeRaw(intro, head, gist, text, topics);

  if (raw.mode !== 'emergency' && raw.mode !== 'context' && !heldForGood(raw)
    && raw.key !== 'vocal' && raw.key !== 'gutSounds') {
    const makeup = makeupReply('dog', intro, head, author, read);
    if (makeup && raw.mode !== 'health') return makeup;
    const specialist = specialistAnswer(raw, intro, head, author, read);
    if (specialist && (raw.mode !== 'health' || specialist.mode === 'health')) {
      const gated = focusChecked('dog', specialist, read);
      if (gated.text) return gated;
    }
  }

  const neuroEvidence = seizureState(head, author);
  let backup;
  if (!raw.text && !heldForGood(raw)) {
    backup = backupDogReply(intro, head, author, read);
    if (backup && backup.mode === 'emergency') return { ...backup, neuroEvidence };
  }

  let plan = plainDraft(raw);
  plan = detailed(plan, 'dog', head, author);
  plan = checkedLength(plan, 'dog', head, author);
  if (plan.mode === 'emergency' && !rulePatterns.videoMentioned.test(plan.text)
    && rulePatterns.videoTaken.test(author) && !rulePatterns.videoDenied.test(author)) {
    plan = { ...plan, text: `${plan.text}\n\n${videoNote}` };
  }

  const gated = focusChecked('dog', plan, read);
  let answer = gated;
  if (!gated.text && !heldForGood(gated)) {
    if (backup === undefined) backup = backupDogReply(intro, head, author, read);
    answer = backup ?? gated;
  }
  return { ...answer, neuroEvidence };
}

// prepareAnswer(intro, title, summary, body, groups, intent) -> the finished
// dog plan: composed, voiced and under its chosen greeting.
export function prepareAnswer(intro, title = '', summary = '', body = '', groups = [],
  intent = understandQuestion('dog', title, String(body ?? '').trim() ? body : summary)) {
  const composed = composeDog(intro, title, summary, body, groups, intent);
  const voiced = voicePlan(composed, intro);
  const authorBody = String(body ?? '').trim() ? body : summary;
  return answerOpening(voiced, intro, 'dog', title, authorBody);
}

// ---------------------------------------------------------------------------
// Review of the text in the editor.

export const reviewMessages = Object.freeze({
  empty: '질문에 맞는 답변을 입력해 주세요.',
  askMore: '질문자에게 추가 정보를 요구하는 문장을 고쳐 주세요.',
  legal: '새솔링 답변에는 법적 판단을 넣지 마세요.',
  medical: '병명이나 통증 부위를 확정하거나 약 복용을 권하는 문장을 고쳐 주세요.',
  greeting: '현재 분야의 프로필에 설정한 첫 인사를 확인해 주세요.',
  tooShort: '실제로 무엇을 확인하거나 해볼 수 있는지 한 가지 이상 덧붙여 주세요.',
  repeated: '같은 문장이 반복돼요. 한 번만 남겨 주세요.',
  guarantee: '채용이나 취업을 보장하는 표현을 확인해 주세요.',
  assertive: '건강 상태나 효과를 단정하는 표현을 고쳐 주세요.',
  emergency: '응급 증상에 관한 질문이에요. 즉시 진료 안내가 있는지 확인해 주세요.',
  uncovered: '질문에서 물어본 항목을 답변 본문에서도 직접 다뤘는지 확인해 주세요.',
});

export const reviewPatterns = Object.freeze({
  askMore: /(?:자세히|더|추가로|다시)\s*(?:설명해|말해|알려|적어|보내)\s*(?:주시면|주세요)|(?:사진|영상|약\s*이름).{0,8}(?:올려|보내)\s*주/,
  legal: /(?:명백히|무조건|확실히|법적으로)\s*(?:불법|합법|위법)|(?:불법|합법|위법)\s*(?:입니다|이에요)|(?:고소|소송)하면\s*이깁니다/,
  medical: /(?:위|배|간|장|신장|무릎)(?:가|이)\s*(?:아픈|문제인|안\s*좋은)\s*(?:게|것이|게요)?\s*(?:확실|분명)|(?:위염|장염|췌장염|폐렴|외이염|관절염|디스크|슬개골\s*탈구)(?:가|이)?\s*(?:확실|분명|틀림없|입니다|이에요|예요)|(?:약|진통제|소화제|항생제|지사제|타이레놀|이부프로펜)(?:을|를)?\s*(?:드세요|먹이세요|먹여\s*(?:보세요|주세요)|복용하세요)|\d+(?:\.\d+)?\s*(?:mg|밀리그램|정|알)\s*(?:씩\s*)?(?:먹이|투여|복용)/i,
  guarantee: /무조건\s*(채용|합격)|취업\s*100\s*%\s*보장/,
  assertive: /100\s*%\s*(안전|완치|효과|치료)|무조건\s*(낫|안전)|진료.{0,4}필요\s*없|부작용.{0,4}전혀\s*없/,
  urgentCare: /응급|바로.{0,6}병원/,
});

const coveredKeys = ['fit', 'origin', 'wash'];

// publicationIssue(text, mode) -> the message for a sentence that must not
// be published, or an empty string.
export function publicationIssue(text, mode) {
  const source = String(text ?? '');
  if (reviewPatterns.askMore.test(source)) return reviewMessages.askMore;
  if (mode === 'jobs') return reviewPatterns.legal.test(source) ? reviewMessages.legal : '';
  return reviewPatterns.medical.test(source) ? reviewMessages.medical : '';
}

// reviewAnswer(text, plan, intro) -> the first review message for the text
// in the editor, or an empty string.
export function reviewAnswer(text, plan = {}, intro = '') {
  const source = String(text ?? '');
  if (!source.trim()) return plan?.note || reviewMessages.empty;
  const issue = publicationIssue(source, plan?.mode) || groundingIssue(source, plan);
  if (issue) return issue;
  const greeting = String(intro ?? '').trim();
  if (!source.trimStart().startsWith(greeting)) return reviewMessages.greeting;
  const main = source.slice(source.indexOf(greeting) + greeting.length).trim();
  if (main.length < 35) return reviewMessages.tooShort;
  const sentences = main.split(/[.!?。\n]+/).map((s) => s.trim()).filter((s) => s.length > 12);
  if (new Set(sentences).size !== sentences.length) return reviewMessages.repeated;
  if (plan?.mode === 'jobs') return reviewPatterns.guarantee.test(main) ? reviewMessages.guarantee : '';
  if (reviewPatterns.assertive.test(main)) return reviewMessages.assertive;
  if (plan?.mode === 'emergency' && !reviewPatterns.urgentCare.test(main)) return reviewMessages.emergency;
  const hits = Array.isArray(plan?.hits) ? plan.hits : [];
  if (plan?.mode === 'guide' && hits.some((key) => coveredKeys.includes(key) && !patterns[key].test(main))) {
    return reviewMessages.uncovered;
  }
  return '';
}
