// The sample book in Korean.
import { buildSampleBook } from './build';
import chapter1 from './chapters/ko-KR/ch-vue3-1.md?raw';
import chapter2 from './chapters/ko-KR/ch-vue3-2.md?raw';
import chapter3 from './chapters/ko-KR/ch-vue3-3.md?raw';

export const SAMPLE_BOOK_KO_KR = buildSampleBook({
  language: 'ko-KR',
  sources: 'en',
  bookTitle: '《Vue 3 코어 해부: 반응형과 렌더러》 (공식 샘플)',
  sectionTitle: '샘플 코드 해설',
  topic: 'Vue 3 코어 내부 구조',
  outlineSummary:
    '이 책은 Vue 3 코어를 본떠 만든 작은 TypeScript 프로젝트를 통해, 현대 프런트엔드 프레임워크의 중심에 있는 두 가지를 세 장에 걸쳐 설명합니다. 데이터의 변화가 어떻게 자동으로 감지되는지, 그리고 화면이 그에 따라 어떻게 효율적으로 업데이트되는지입니다. 제1장은 Proxy 기반 반응형과 의존성 수집, 제2장은 effect·ref·스케줄러, 제3장은 가상 노드부터 렌더러의 양끝 diff까지 다룹니다.',
  chapters: [
    {
      title: '반응형 시스템의 핵심: Proxy, track, trigger',
      summary:
        'reactive와 프록시 핸들러에서 출발해, 의존성이 읽을 때 수집되고 쓸 때 트리거되는 흐름과 targetMap의 3단계 구조를 이해합니다.',
      content: chapter1,
    },
    {
      title: 'effect와 ref: 데이터 변화가 코드를 깨우는 방식',
      summary:
        'ReactiveEffect의 실행과 의존성 정리, RefImpl이 원시 값을 감싸는 방법, 스케줄러가 즉시 재실행을 일괄 업데이트로 바꾸는 방법을 읽습니다.',
      content: chapter2,
    },
    {
      title: '가상 노드와 렌더러: VNode에서 실제 DOM까지',
      summary: 'VNode와 ShapeFlags의 설계를 알아보고, patch의 분기 흐름을 따라가며, patchKeyedChildren의 양끝 diff를 읽어 냅니다.',
      content: chapter3,
    },
  ],
  glossary: [
    {
      term: 'Proxy 기반 반응형',
      definition: '평범한 객체를 ES6 Proxy로 감싸 get에서 의존성을 수집하고 set에서 업데이트를 트리거하는 방식.',
      plainExplanation: '객체에 감시자를 붙이는 것과 같습니다. 누가 무엇을 읽었는지 적어 두고, 바뀌면 그 사람들에게만 알립니다.',
    },
    {
      term: 'targetMap 의존성 테이블',
      definition: '대상 객체를 키로 하는 WeakMap으로, 값은 속성 이름에서 effect 집합으로 가는 Map입니다.',
      plainExplanation: '3단계 색인이 달린 연락처입니다. 객체, 속성 순으로 찾으면 알려야 할 사람이 모두 나옵니다.',
    },
    {
      term: 'Ref 래퍼',
      definition: 'value 접근자를 가진 객체로 단일 값을 감싸, 원시 값도 추적과 트리거에 참여할 수 있게 한 것.',
      plainExplanation: '숫자를 작은 상자에 넣는 것과 같습니다. 상자를 열거나 내용물을 바꿀 때마다 기록되고 알려집니다.',
    },
    {
      term: '가상 노드(VNode)',
      definition: '화면 요소 하나를 기술하는 평범한 JavaScript 객체로, type, props, children, key, shapeFlag를 가집니다.',
      plainExplanation: '화면의 설계도입니다. 먼저 종이 위에서 고치고, 렌더러가 그 도면대로 실제 페이지를 바꿉니다.',
    },
  ],
  map: {
    summary:
      'Vue 3 코어를 본떠 만든 작은 프로젝트입니다. reactivity 패키지는 Proxy 기반 반응형 시스템을, runtime-core 패키지는 가상 노드와 플랫폼에 독립적인 렌더러를 구현하며, effect가 둘을 "데이터 변경 → 다시 렌더링"의 고리로 잇습니다.',
    oneLiner: '파일 세 개로 이해하는 Vue 3: 반응형, 가상 노드, 렌더러.',
    problemSolved:
      '데이터에 맞춰 화면을 자동으로 업데이트하는 것. 개발자는 상태만 바꾸면 되고, 영향을 받는 뷰를 찾아 최소한의 DOM 조작으로 갱신하는 일은 프레임워크가 맡습니다.',
    layers: [
      { name: '반응형 계층', description: 'Proxy로 읽기와 쓰기를 가로채고, targetMap에 의존성을 기록하며, 데이터가 바뀌면 effect를 다시 실행하거나 예약합니다.' },
      { name: '런타임 계층', description: 'VNode로 화면을 기술하고, 렌더러가 patch와 양끝 diff로 변경 사항을 실제 노드에 반영합니다.' },
    ],
    modules: [
      {
        title: '반응형 시스템',
        summary: 'reactive, ref, effect, track, trigger로 이루어진 의존성 추적의 핵심.',
        coreFocus: '읽을 때 의존성을 모으고 쓸 때 업데이트를 트리거하는 순환.',
        whyExists: '데이터가 바뀌었을 때 어떤 코드를 다시 실행해야 하는지 수동 알림 없이 프레임워크가 스스로 알아야 하기 때문입니다.',
        keyTakeaway: '의존성은 읽을 때 수집되므로, 사용한 것만 구독하게 됩니다.',
      },
      {
        title: '가상 노드',
        summary: 'VNode 구조, ShapeFlags 비트 플래그, createVNode 팩토리 함수.',
        coreFocus: '평범한 객체와 비트 플래그로 화면을 저렴하게 기술하는 것.',
        whyExists: 'DOM을 직접 다루면 비용이 크고 비교하기도 어렵기 때문에, 먼저 메모리에서 화면을 기술해야 최소 변경을 계산할 수 있습니다.',
        keyTakeaway: 'shapeFlag는 여러 번의 타입 판별을 한 번의 비트 연산으로 줄여 줍니다.',
      },
      {
        title: '렌더러',
        summary: 'createRenderer가 만드는 patch, 마운트, 언마운트, 양끝 diff 로직.',
        coreFocus: '이전과 새 VNode 트리를 비교해 차이를 가능한 한 적은 노드 조작으로 바꾸는 것.',
        whyExists: '"화면이 어떠해야 하는가"를 DOM 조작으로 번역하면서도 플랫폼과는 분리해 두기 위해서입니다.',
        keyTakeaway: 'key와 type이 노드 재사용 여부를 정하고, 양끝 diff가 흔한 리스트 변화를 처리합니다.',
      },
    ],
    steps: [
      {
        title: '먼저 의존성 수집과 트리거 읽기',
        reason: 'track과 trigger는 프레임워크의 심장으로, 이후의 모든 업데이트가 여기서 시작됩니다.',
        goals: ['targetMap 각 단계의 키와 값을 설명할 수 있다', 'trigger가 집합을 복사한 뒤 순회하는 이유를 설명할 수 있다'],
      },
      {
        title: '다음으로 VNode 구조 읽기',
        reason: '렌더러가 다루는 대상이 VNode이므로, 필드와 플래그를 먼저 알아 두면 분기를 따라가기 쉽습니다.',
        goals: ['VNode 각 필드의 역할을 말할 수 있다', '비트 연산으로 배열 자식을 가진 노드인지 판별할 수 있다'],
      },
      {
        title: '마지막으로 양끝 diff 정독하기',
        reason: '양끝 diff는 렌더러에서 가장 정교한 부분이며, 이를 이해하면 key의 의미가 보입니다.',
        goals: ['리스트 맨 앞에 삽입할 때 인덱스의 움직임을 손으로 따라갈 수 있다', '가운데 순서가 뒤섞였을 때 이 미니 버전이 어떻게 처리하는지 설명할 수 있다'],
      },
    ],
    concepts: ['Proxy 기반 반응형', 'Ref 래퍼', '가상 노드(VNode)'],
    significance: [
      '반응형 시스템의 입구. 평범한 객체를 추적 가능한 프록시로 바꾸고, 객체 하나에 프록시가 하나만 있도록 보장합니다.',
      '모든 화면 기술의 출발점. VNode를 만들고 shapeFlag를 계산해 렌더러가 빠르게 분기할 수 있게 합니다.',
      '렌더러 팩토리. 플랫폼 조작을 받아 patch와 diff를 포함한 렌더링 로직 전체를 반환합니다.',
    ],
    architectureDiagram: [
      'flowchart TD',
      '  subgraph reactivity["@vue/reactivity 반응형 계층"]',
      '    R1["reactive / ref"] --> R2["track: 의존성 수집"]',
      '    R1 --> R3["trigger: 업데이트 트리거"]',
      '    R3 --> R4["ReactiveEffect"]',
      '  end',
      '  subgraph runtime["@vue/runtime-core 런타임 계층"]',
      '    V1["createVNode"] --> V2["createRenderer"]',
      '    V2 --> V3["patch / patchKeyedChildren"]',
      '  end',
      '  R4 -.->|"다시 렌더링"| V2',
    ].join('\n'),
    dataFlowDiagram: [
      'sequenceDiagram',
      '  autonumber',
      '  participant U as 사용자 변경',
      '  participant P as Proxy',
      '  participant T as 의존성 테이블',
      '  participant E as Effect',
      '  participant R as 렌더러',
      '  participant D as DOM',
      '  U->>P: state.count = 2',
      '  P->>T: trigger(target, "count")',
      '  T->>E: 그 속성을 읽은 effect 찾기',
      '  E->>R: render를 다시 실행하고 patch',
      '  R->>D: 바뀐 노드만 업데이트',
    ].join('\n'),
  },
  scan: {
    directoryTree: [
      'vue3-core/',
      '└── packages/',
      '    ├── reactivity/',
      '    │   └── src/',
      '    │       └── reactive.ts (반응형 핵심: effect, track, trigger, reactive, ref)',
      '    └── runtime-core/',
      '        └── src/',
      '            ├── vnode.ts (가상 노드와 ShapeFlags)',
      '            └── renderer.ts (렌더러와 양끝 diff)',
    ].join('\n'),
    dependencySummary: '코어 패키지들은 서로의 소스만 참조하며, 외부 런타임 의존성은 없습니다.',
    previews: [
      'Proxy 기반 반응형 핵심: 의존성 추적, 트리거, ref.',
      '가상 노드 구조, ShapeFlags 비트 플래그, createVNode.',
      '플랫폼 독립 렌더러: patch, 마운트, 언마운트, 양끝 diff.',
    ],
  },
  explain: {
    extraKeywords: [
      ['반응형'],
      ['의존성', 'depsmap'],
      ['트리거', '스케줄러', 'scheduler'],
      ['래퍼'],
      ['가상'],
      ['렌더러'],
    ],
    entries: [
      {
        professional:
          'reactive는 대상을 ES6 Proxy로 감싸고 reactiveMap에 캐시해 객체 하나에 프록시 하나만 대응시킵니다. get 트랩은 track으로 의존성을 모으고, set 트랩은 값이 실제로 바뀌었을 때 trigger를 호출하며, 중첩 객체는 읽힐 때 지연 변환됩니다.',
        plainExplanation: '객체에 집사를 붙이는 것과 같습니다. 누가 어떤 속성을 봤는지 집사가 수첩에 적어 두고, 속성이 바뀌면 그 사람들에게 하나하나 알립니다.',
        metaphor: 'Proxy는 건물 안내 데스크입니다. 방문객은 모두 출입 기록을 남기고, 건물 안에 변화가 생기면 데스크는 명단에 있는 입주자에게만 전화합니다.',
        deepDive:
          'Object.defineProperty 대신 Proxy를 택한 이유는 속성 추가와 삭제, 배열 인덱스까지 가로챌 수 있고 초기화할 때 객체 전체를 재귀적으로 훑을 필요가 없기 때문입니다. 대신 Proxy가 없는 오래된 환경은 지원하지 못합니다.',
      },
      {
        professional:
          'track은 "어떤 effect가 어떤 객체의 어떤 속성을 읽었는지"를 targetMap(WeakMap) → depsMap(Map) → dep(Set)의 3단계로 기록하고, dep을 effect.deps에도 역방향으로 저장해 다음 실행 전에 오래된 의존성을 정리할 수 있게 합니다.',
        plainExplanation: '의존성 수집은 명단 작성입니다. 함수가 실행되는 동안 읽은 데이터가 있으면, 그 함수를 해당 데이터의 구독자로 등록합니다.',
        metaphor: 'targetMap은 도서관의 대출 카드함입니다. 서가(객체)로 서랍을 고르고 책 제목(속성)으로 카드를 찾으면, 그 책을 빌린 사람이 모두 적혀 있습니다.',
        deepDive:
          '바깥쪽을 WeakMap으로 두었기 때문에 대상 객체가 가비지 컬렉션되면 의존성도 함께 해제되어 메모리 누수가 생기지 않습니다. 실행할 때마다 오래된 의존성을 정리하므로 분기가 바뀌어도 쓸모없는 구독이 남지 않습니다.',
      },
      {
        professional:
          'trigger는 targetMap에서 대상 속성의 dep을 꺼내 그 복사본을 순회합니다. 실행 중인 effect는 건너뛰고, scheduler가 있는 effect는 스케줄러에 넘기며, 나머지는 run을 호출해 다시 실행합니다.',
        plainExplanation: '트리거는 알림을 보내는 일입니다. 데이터가 바뀌면 등록해 둔 함수를 다시 일하게 하거나, 스케줄러에 넘겨 시점을 정하게 합니다.',
        metaphor: '아파트 단수 안내문과 같습니다. 한 동이 단수될 때 관리사무소는 그 동 주민에게만 알리고 단지 전체에 방송하지 않습니다.',
        deepDive:
          '집합을 먼저 복사하는 이유는 다시 실행된 effect가 같은 집합에 자신을 다시 추가하기 때문으로, 원래 집합을 바로 순회하면 무한 루프에 빠질 수 있습니다. 스케줄러가 있으면 여러 변경을 한 번의 비동기 업데이트로 묶을 수 있습니다.',
      },
      {
        professional:
          'ref는 RefImpl 클래스로 단일 값을 객체에 감쌉니다. value getter에서 track(this, "value")를 호출하고, setter에서 이전 값과 새 값을 비교한 뒤 trigger를 호출합니다. 객체 값은 toReactive로 반응형 프록시가 됩니다.',
        plainExplanation: '숫자 같은 원시 값은 Proxy로 감시할 수 없어서, value 속성을 가진 작은 상자에 넣습니다. 상자를 사용하는 것이 추적 대상이 됩니다.',
        metaphor: 'ref는 무인 택배함과 같습니다. 물건 자체에는 추적 장치를 달 수 없지만, 택배함을 열고 물건을 넣거나 꺼낼 때마다 시스템이 기록합니다.',
        deepDive:
          '템플릿에서는 ref가 자동으로 풀리는데 스크립트에서는 .value를 써야 하는 이유가 이것입니다. 반응성은 값 자체가 아니라 상자의 접근자에 있습니다. .value를 구조 분해로 꺼내면 반응성을 잃습니다.',
      },
      {
        professional:
          'VNode는 화면 노드를 기술하는 평범한 객체로 type, props, children, key, el, shapeFlag를 가집니다. createVNode는 타입과 자식의 형태로부터 비트 OR로 shapeFlag를 계산합니다.',
        plainExplanation: '가상 노드는 화면의 밑그림입니다. 먼저 JavaScript 객체로 그려 두고, 렌더러가 그 밑그림대로 실제 페이지를 고칩니다.',
        metaphor: '공사를 시작하기 전의 설계도와 같습니다. 종이 위에서 선 하나를 고치는 데는 비용이 거의 들지 않고, 도면이 확정된 뒤에야 작업자가 손을 움직입니다.',
        deepDive:
          'shapeFlag는 "요소인가 컴포넌트인가", "자식이 텍스트인가 배열인가"를 비트 연산으로 정수 하나에 담습니다. 렌더러의 분기는 비트 AND 한 번이면 되므로 자주 실행되는 경로에서 타입 검사를 크게 줄입니다.',
      },
      {
        professional:
          '렌더러의 patch는 이전 VNode와 새 VNode를 비교해 타입이나 key가 다르면 언마운트 후 다시 만들고, 같으면 shapeFlag로 분기합니다. 자식 리스트는 patchKeyedChildren의 양끝 비교로 일치하는 노드를 재사용하고 나머지를 마운트하거나 언마운트합니다.',
        plainExplanation: 'patch는 틀린 그림 찾기입니다. 이전과 새 밑그림 두 장을 비교해 달라진 부분만 실제 페이지에 반영합니다.',
        metaphor: '두 판의 원고를 교정하는 것과 같습니다. 처음부터 줄을 맞추고, 다음에는 끝에서부터 맞춘 뒤, 그 사이에서 정말 바뀐 문단만 다시 씁니다.',
        deepDive:
          '완전한 Vue 3는 순서가 뒤섞인 가운데 부분에 대해 최장 증가 부분 수열을 계산해 이동 횟수를 최소화합니다. 이 샘플은 읽기 쉽도록 언마운트 후 다시 마운트하지만, 생각의 뼈대는 같습니다.',
      },
    ],
    fallbackProfessional: (bookName, excerpt) =>
      `이 부분은 ${bookName}에서 해설하는 샘플 프로젝트의 일부입니다: "${excerpt}". 데이터로 화면을 움직인다는 프레임워크 전체의 설계가 드러나 있습니다.`,
    fallbackPlain:
      '이 코드는 프레임워크 설계의 일부입니다. 데이터 변화는 자동으로 추적되고 화면은 최소한의 비용으로 업데이트되므로, 개발자는 화면이 어떠해야 하는지만 기술하면 됩니다.',
    fallbackMetaphor:
      '프레임워크 전체를 밴드에 비유하면, 반응형 시스템은 메트로놈, 가상 노드는 악보, 렌더러는 악보대로 연주하는 연주자입니다.',
    fallbackDeepDive:
      '샘플 북에는 자주 쓰이는 키워드에 대한 해설만 들어 있습니다. 어떤 코드나 용어든 실시간으로 깊이 분석하려면 설정에서 DeepSeek API 키를 구성하세요.',
  },
});
