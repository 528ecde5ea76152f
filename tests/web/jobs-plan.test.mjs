// The jobs field: its search topics, the plan of search jobs, and which
// topics a returned question belongs to.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { plan } from '../../web/topics.js';
import { jobGroups, jobTopics } from '../../web/jobs.js';

const allJobs = ['finding', 'lodging', 'wages', 'terms'];
const compact = (jobs) => jobs.map((job) => `${job.query} [${job.groups.join(',')}]`);

test('the jobs tiles, in tile order, with their seed counts', () => {
  assert.deepEqual(
    jobTopics.map((t) => [t.key, t.label, t.anchor, t.seeds.length]),
    [
      ['finding', '일자리 · 직무', '일자리', 24],
      ['lodging', '숙식 · 기숙사', '숙식 제공 일자리', 6],
      ['wages', '일당 · 급여', '노가다 일당', 6],
      ['terms', '현장 용어', '건설 현장 용어', 10],
    ],
  );
});

test('nothing typed, every jobs topic: 46 jobs, seeds in turn across the topics', () => {
  const jobs = plan(allJobs, '', 'jobs');
  assert.equal(jobs.length, 46);
  assert.deepEqual(compact(jobs.slice(0, 5)), [
    '일자리 어디서 [finding]',
    '숙식 제공 일자리 [lodging]',
    '노가다 일당 [wages]',
    '야리끼리 [terms]',
    '일자리 구하는 곳 [finding]',
  ]);
  assert.deepEqual(compact(jobs.slice(-2)), ['직업훈련 과정 선택 [finding]', '알바 채용 보증금 [finding]']);
});

test('the jobs field has no shop batch and no dog variants', () => {
  assert.deepEqual(compact(plan(['wages'], '', 'jobs')), [
    '노가다 일당 [wages]', '건설 일용직 일당 [wages]', '조공 일당 [wages]',
    '노가다 공수 [wages]', '현장 일급 [wages]', '노가다 당일 지급 [wages]',
  ]);
});

test('typed phrases in the jobs field', () => {
  const cases = [
    // [selected, typed, expected jobs]
    // a place name matches no topic: one direct search for work there
    [allJobs, '평택', ['평택 일자리 [custom]']],
    [allJobs, '  평택  ', ['평택 일자리 [custom]']],
    // a place name with some topics selected: each selected topic's anchor
    [['lodging', 'wages'], '평택', ['평택 숙식 제공 일자리 [lodging]', '평택 노가다 일당 [wages]']],
    [['finding'], '천안', ['천안 일자리 [finding]']],
    // the phrase is searched as typed for every topic it matches
    [allJobs, '평택 숙식 제공', ['평택 숙식 제공 [lodging]']],
    [allJobs, '노가다 일당', ['노가다 일당 [wages]']],
    [allJobs, '숙식 일당 처음', ['숙식 일당 처음 [finding,lodging,wages]']],
    [allJobs, '야리끼리', ['야리끼리 [terms]']],
    [allJobs, '데마찌 뜻', ['데마찌 뜻 [terms]']],
    // a matching topic that is not selected does not count
    [['finding'], '노가다 일당', ['노가다 일당 일자리 [finding]']],
    // an occupation name is one direct search, whatever else the phrase matches
    [allJobs, '형틀목수 일당', ['형틀목수 일당 [custom]']],
    [allJobs, '지게차운전원', ['지게차운전원 [custom]']],
    // an occupation of the national classification that the role table lacks
    [allJobs, '의회 의원', ['의회 의원 [custom]']],
    [['lodging'], '의회 의원', ['의회 의원 [custom]']],
    // no dog word is added in the jobs field
    [allJobs, '애견샵 알바', ['애견샵 알바 [finding]']],
  ];
  for (const [selected, typed, expected] of cases) {
    assert.deepEqual(compact(plan(selected, typed, 'jobs')), expected, `typed ${JSON.stringify(typed)}`);
  }
});

test('jobGroups: which jobs topics a question belongs to', () => {
  const cases = [
    // [question, expected groups]
    [{ title: '평택 숙식 제공 일자리 있나요' }, ['lodging', 'finding']],
    [{ title: '노가다 일당 얼마인가요' }, ['wages']],
    [{ title: '일용직 처음인데 일당이랑 숙소는요' }, ['lodging', 'wages', 'finding']],
    [{ title: '야리끼리 뜻이 뭔가요' }, ['terms']],
    [{ title: '현장에서 데마찌라고 하던데' }, ['terms']],
    [{ title: '곰방 뭐예요' }, ['terms']],
    [{ title: '노가다 용어 정리 좀' }, ['terms']],
    // a trade term in a trade context, without asking what it means
    [{ title: '현장 조공 일당' }, ['wages']],
    [{ title: '건설 현장 공수 계산', authorText: '공수가 무슨 말인가요' }, ['wages', 'terms']],
    // the title offers lodging
    [{ title: '기숙사 제공 되는 곳' }, ['lodging']],
    // a work directory is enough
    [{ title: '질문 있어요', directory: '건설근로' }, ['finding']],
    // working in a pet shop is a jobs question
    [{ title: '애견샵 알바 면접 후기' }, ['finding']],
    [{ title: '애견미용사 되려면 자격증', authorText: '애견미용 샵에 취업하고 싶어요' }, ['finding']],
    // a practical work guide or a named occupation
    [{ title: '이력서 경력 쓰는 법' }, ['finding']],
    [{ title: '형틀목수는 무슨 일을 하나요' }, ['finding']],
    [{ title: '대학교 졸업하고 취업 준비' }, ['finding']],
    [{ title: '개인회생 중 취업 가능한가요' }, ['finding']],
    [{ title: '메이플 길드 구인' }, ['finding']],

    // not jobs questions
    [{ title: '메이플 노가다 일당' }, []],
    [{ title: '노가다 일당', directory: '메이플스토리 아이템' }, []],
    [{ title: '입원 일당 보험 청구' }, []],
    [{ title: '아이돌 조공 뜻' }, []],
    [{ title: '개인회생 일당' }, []],
    [{ title: '교통사고 합의금', authorText: '일용직인데 일당 기준으로 받나요' }, []],
    [{ title: '대학교 기숙사 신청' }, []],
    [{ title: '애견샵 영업시간' }, []],
    [{ title: '펫샵에서 고양이 사료 추천' }, []],
    [{ title: '곰방 힘든가요' }, []],
    [{ title: '오늘 날씨 좋네요' }, []],
    [{}, []],
  ];
  for (const [question, expected] of cases) {
    assert.deepEqual(jobGroups(question), expected, JSON.stringify(question));
  }
});
