// Answers reviewed earlier for particular questions. A record applies only to
// the same mode and to the very author text it was reviewed for, told by a
// fingerprint of that text.

import { detailed } from './answer-depth.js';
import { checkedLength } from './checked-length.js';
import { voicePlan } from './reply-voice.js';

// Records whose note names a question the composer answers itself.
const composedNotes = new Set(['꿈 해석에 관한 질문', '학교별 최신 입시 확인이 필요한 질문']);
const heldSuffix = '으로 초안을 보류했어요.';

// Keyed by the site's question id. `key` is the fingerprint of the reviewed
// author text; a record whose reviewed text is not on record here carries
// null and never applies.
export const records = {
  '496059281': { key: null, mode: 'jobs', note: '구인·구직 분야 밖의 질문' },
  '496066361': { key: '0.ztntfp', mode: 'jobs', note: '현재 채용·배정 사실과 질문 본문 미확인' },
  '496070467': { key: null, mode: 'jobs', note: '개별 수당 지급 판단 질문' },
  '496076079': { key: null, mode: 'jobs', note: '개별 법적 절차에 관한 질문' },
  '496080837': { key: null, mode: 'jobs', note: '교통사고 책임 판단 질문' },
  '496081683': { key: null, mode: 'jobs', note: '사주·운세 질문' },
  '496071678': { key: null, mode: 'dog', note: '사람의 상처 치료에 관한 질문' },
  '496077714': { key: null, mode: 'dog', note: '사람 본인의 알레르기·약에 관한 질문' },
  '496076715': { key: null, mode: 'dog', note: '꿈 해석에 관한 질문' },
  '496082534': { key: null, mode: 'dog', note: '학교별 최신 입시 확인이 필요한 질문' },
  '496075200': {
    key: null, mode: 'dog', type: 'behavior', sources: ['introduce', 'play', 'guard'], paragraphs: [
      '새로 함께 살게 된 두 아이 중에 누가 먼저 입을 댔는지만으로는 어느 쪽이 문제인지 정해지지 않아요. 둘 다 아직 서로를 알아 가는 중이에요.',
      '개껌이나 오래 씹는 간식은 문을 닫은 채 따로 주세요. 다 먹고 남은 조각은 둘이 다시 만나기 전에 치워 두시면 돼요.',
      '함께 노는 시간은 짧게 끊고 잠자리와 밥그릇은 따로 마련해 주세요. 서로 편하게 쉬는 시간이 쌓여야 같이 있는 시간도 부드러워져요.',
    ],
  },
  '496076539': {
    key: null, mode: 'dog', type: 'specific', sources: ['separate'], paragraphs: [
      '사흘 동안 두 아이를 두고 가신다면 하루에 한두 번이라도 직접 와서 살펴 줄 사람이 꼭 있어야 해요. 급식기와 물통만으로는 다툼이나 아픈 걸 알아차릴 수 없어요.',
      '한 아이가 물 수 있다면 돌봐 줄 분께 그 사실을 미리 알리고, 떠나기 전에 보호자가 있는 자리에서 한 번 만나 보게 해 주세요.',
      '두 아이는 문이나 안전문으로 공간을 나눠 두고, 밥 양과 간식, 병원 연락처를 아이별로 적어 두고 가세요.',
    ],
  },
  '496077670': {
    key: null, mode: 'dog', type: 'health', sources: ['teeth'], paragraphs: [
      '송곳니가 두 줄로 겹쳐 보인다면 빠지지 않은 젖니가 남아 있을 수 있어요. 중성화 날짜와 상관없이 입안을 먼저 보여 주시는 게 좋아요.',
      '그사이에 흔들리는 이를 만지거나 딱딱한 걸 씹게 하지는 마세요. 수술 날 함께 볼지는 입안을 본 수의사와 정하시면 돼요.',
    ],
  },
  '496078218': {
    key: null, mode: 'dog', type: 'specific', sources: ['copro'], paragraphs: [
      '열한 살 아이가 다시 대변을 먹기 시작했다면 습관으로만 넘기지 말고 식욕과 몸무게도 함께 봐 주세요. 같이 달라졌다면 병원에 한번 보여 주세요.',
      '배변을 마치면 몇 걸음 떨어진 곳으로 불러 칭찬하고, 그사이에 조용히 치워 주세요.',
      '배변 시간을 적어 두면 미리 데리고 나가거나 바로 치우기 쉬워요. 혼내는 것보다 먹을 기회를 줄이는 게 훨씬 쉬워요.',
    ],
  },
  '496080018': {
    key: null, mode: 'dog', type: 'health', sources: ['corn:설사', 'corn:통증 신호'], paragraphs: [
      '배에서 소리가 나면서 밥까지 잘 안 먹는다면 소리 크기보다 먹는 양, 물, 변 상태, 기운을 함께 봐 주세요.',
      '새 소리가 계속되면서 밥을 거르거나 처져 있다면 다니는 병원에 오늘 연락해 주세요. 배가 갑자기 부풀거나 헛구역질을 하면 바로 응급 진료를 받아야 해요.',
    ],
  },
  '496082308': {
    key: null, mode: 'dog', type: 'emergency', sources: ['corn:위확장·염전', 'emergency'], paragraphs: [
      '배가 갑자기 빵빵하게 부풀었다면 기다리지 말고 지금 바로 가까운 응급 동물병원으로 가 주세요. 가는 길에 전화로 상태를 미리 알려 주시면 좋아요.',
      '배를 누르거나 먹을 걸 줘서 확인하지는 마세요. 아이가 편한 자세로 옮겨 주시면 돼요.',
    ],
  },
  '496076957': {
    key: null, mode: 'jobs', type: 'jobs', sources: ['star'], paragraphs: [
      '열 달 경력이라면 상세페이지 외주를 맡기에 짧지 않아요. 작업한 페이지마다 처음 받은 요청과 내가 바꾼 부분을 나란히 보여 주세요.',
      '처음 외주를 받을 때는 수정 횟수, 마감일, 넘겨줄 파일 형식을 먼저 글로 정해 두세요.',
      '비슷한 상품을 파는 작은 가게 몇 곳에 포트폴리오를 보내 보고, 답이 온 곳의 요청을 보며 가격을 맞춰 가세요.',
    ],
  },
  '496082027': {
    key: null, mode: 'jobs', type: 'jobs', sources: ['work24'], paragraphs: [
      '도시로 옮기기 전에 그 지역 공고를 몇 주 동안 지켜보세요. 실제로 갈 수 있는 공고가 꾸준히 올라오는지 보면 판단하기 쉬워요.',
      '방값과 교통비를 일당과 함께 계산해 보세요. 받는 돈이 늘어도 남는 돈이 줄 수 있어요.',
      '먼저 짧은 일을 며칠 해 보고 옮겨도 늦지 않아요. 고용24에서 지역과 직종으로 공고를 좁혀 볼 수 있어요.',
    ],
  },
};

// fingerprint(body) -> length and FNV-1a hash of the NFKC text without white space.
export function fingerprint(body = '') {
  const text = String(body ?? '').normalize('NFKC').replace(/\s+/gu, '');
  let hash = 0x811c9dc5;
  for (const char of text) {
    hash ^= char.codePointAt(0);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return `${text.length}.${(hash >>> 0).toString(36)}`;
}

// reviewedDraft(mode, item, body, intro) -> the reviewed plan for the
// question, a held plan, or null when no record applies.
export function reviewedDraft(mode, item, body = '', intro = '') {
  const record = records[String(item?.id ?? '')];
  if (!record || record.mode !== mode || record.key !== fingerprint(body)) return null;
  if (record.note !== undefined) {
    if (composedNotes.has(record.note)) return null;
    return { text: '', mode: 'manual', hits: [], note: record.note + heldSuffix };
  }
  const title = item?.title ?? '';
  const text = [String(intro ?? '').trim(), ...record.paragraphs].join('\n\n');
  let plan = { text, mode: record.type, hits: [], sources: [...record.sources] };
  plan = detailed(plan, record.mode, title, body);
  plan = checkedLength(plan, record.mode, title, body);
  return voicePlan(plan, intro);
}
