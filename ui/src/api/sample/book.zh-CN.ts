// The sample book in Simplified Chinese.
import { buildSampleBook } from './build';
import chapter1 from './chapters/zh-CN/ch-vue3-1.md?raw';
import chapter2 from './chapters/zh-CN/ch-vue3-2.md?raw';
import chapter3 from './chapters/zh-CN/ch-vue3-3.md?raw';

export const SAMPLE_BOOK_ZH_CN = buildSampleBook({
  language: 'zh-CN',
  sources: 'zh',
  bookTitle: '《Vue 3 核心源码解读：响应式与渲染器》（官方示范样书）',
  sectionTitle: '示范样书 · 源码解读',
  topic: 'Vue 3 响应式与渲染核心',
  outlineSummary:
    '本书以一个仿照 Vue 3 核心编写的迷你 TypeScript 项目为对象，分三章讲清现代前端框架最核心的两件事：数据变化如何被自动感知，以及界面如何据此高效更新。第一章剖析基于 Proxy 的响应式与依赖收集，第二章讲解副作用、ref 与调度器，第三章从虚拟节点一路读到渲染器的双端 diff。每个结论都附有可点击的事实标记，指向真实的代码行。',
  chapters: [
    {
      title: '响应式核心：Proxy、track 与 trigger',
      summary: '从 reactive 与代理处理器入手，理解依赖如何在读取时被收集、在写入时被触发，以及 targetMap 三层依赖表的结构。',
      content: chapter1,
    },
    {
      title: '副作用与 ref：数据变化如何唤醒代码',
      summary: '阅读 ReactiveEffect 的运行与依赖清理、RefImpl 对原始值的包装，以及调度器如何把立即重跑变成批量更新。',
      content: chapter2,
    },
    {
      title: '虚拟节点与渲染器：从 VNode 到真实 DOM',
      summary: '了解 VNode 与 ShapeFlags 的设计，跟随 patch 的分派流程，并读懂 patchKeyedChildren 的双端 diff。',
      content: chapter3,
    },
  ],
  glossary: [
    {
      term: 'Proxy 响应式',
      definition: '用 ES6 Proxy 包装普通对象，在 get 中收集依赖、在 set 中触发更新的机制。',
      plainExplanation: '给对象装上“监听器”：谁读过它记下来，它一变就通知那些读过的人。',
    },
    {
      term: 'targetMap 依赖表',
      definition: '以目标对象为键的 WeakMap，值为“属性名 → effect 集合”的 Map，记录每个属性被哪些副作用读取。',
      plainExplanation: '一本三级索引的通讯录：先找对象，再找属性，最后找到需要通知的所有人。',
    },
    {
      term: 'Ref 包装器',
      definition: '用带 value 访问器的对象包住单个值，使原始值也能参与依赖收集与触发。',
      plainExplanation: '把一个数字装进小盒子，每次开盒、换内容都会被登记和广播。',
    },
    {
      term: '虚拟节点（VNode）',
      definition: '描述一个界面元素的普通 JavaScript 对象，包含 type、props、children、key 与 shapeFlag。',
      plainExplanation: '界面的“设计图纸”：先在纸上改好，再由渲染器照图修改真实页面。',
    },
  ],
  map: {
    summary:
      '一个仿照 Vue 3 核心编写的迷你项目：reactivity 包实现基于 Proxy 的响应式系统，runtime-core 包实现虚拟节点与平台无关的渲染器，二者通过 effect 连接成“数据变化 → 重新渲染”的闭环。',
    oneLiner: '三个文件看懂 Vue 3：响应式、虚拟节点与渲染器。',
    problemSolved: '让界面随数据自动更新：开发者只管修改状态，框架负责找出受影响的视图，并以最小的 DOM 操作完成更新。',
    layers: [
      { name: '响应式层', description: '用 Proxy 拦截读写，以 targetMap 记录依赖，在数据变化时重新运行或调度副作用。' },
      { name: '运行时层', description: '用 VNode 描述界面，由渲染器通过 patch 与双端 diff 把变化同步到真实节点。' },
    ],
    modules: [
      {
        title: '响应式系统',
        summary: 'reactive、ref、effect、track 与 trigger 组成的依赖追踪核心。',
        coreFocus: '读取时收集依赖、写入时触发更新的闭环。',
        whyExists: '框架需要在数据变化时自动知道哪些代码需要重新运行，而不是让开发者手动通知。',
        keyTakeaway: '依赖收集发生在读取时，所以“用到什么才订阅什么”。',
      },
      {
        title: '虚拟节点',
        summary: 'VNode 结构、ShapeFlags 位标志与 createVNode 工厂函数。',
        coreFocus: '用普通对象和位标志低成本地描述界面。',
        whyExists: '直接操作 DOM 代价高且难以比较，先在内存中描述界面才能计算出最小改动。',
        keyTakeaway: 'shapeFlag 把多次类型判断压缩成一次按位运算。',
      },
      {
        title: '渲染器',
        summary: 'createRenderer 创建的 patch、挂载、卸载与双端 diff 逻辑。',
        coreFocus: '比较新旧 VNode 树，并把差异转成最少的节点操作。',
        whyExists: '把“界面应该是什么样”翻译成“需要做哪些 DOM 操作”，并保持与平台解耦。',
        keyTakeaway: 'key 与 type 决定节点能否复用，双端比较覆盖了最常见的列表变化。',
      },
    ],
    steps: [
      {
        title: '先读依赖收集与触发',
        reason: 'track 与 trigger 是整个框架的心跳，后面的一切更新都从这里开始。',
        goals: ['说清 targetMap 三层结构中每一层的键和值', '解释 trigger 为什么要先复制集合再遍历'],
      },
      {
        title: '再读虚拟节点的结构',
        reason: '渲染器处理的对象就是 VNode，先熟悉它的字段和位标志，后面的分支判断才好懂。',
        goals: ['说出 VNode 各字段的用途', '用按位运算判断一个节点是否带有数组子节点'],
      },
      {
        title: '最后精读双端 diff',
        reason: '双端 diff 是渲染器中最精巧的部分，理解它就理解了 key 的意义。',
        goals: ['手动推演一次列表头部插入时指针的移动', '说明中间乱序时这个迷你版本如何处理'],
      },
    ],
    concepts: ['Proxy 响应式', 'Ref 包装器', '虚拟节点（VNode）'],
    significance: [
      '响应式系统的入口：把普通对象变成可被追踪的代理，并保证同一对象只有一个代理。',
      '所有界面描述的起点：统一生成 VNode 并计算 shapeFlag，供渲染器快速分支。',
      '渲染器工厂：注入平台操作，返回包含 patch 与双端 diff 的完整渲染逻辑。',
    ],
    architectureDiagram: [
      'flowchart TD',
      '  subgraph reactivity["@vue/reactivity 响应式层"]',
      '    R1["reactive / ref"] --> R2["track：收集依赖"]',
      '    R1 --> R3["trigger：触发更新"]',
      '    R3 --> R4["ReactiveEffect"]',
      '  end',
      '  subgraph runtime["@vue/runtime-core 运行时层"]',
      '    V1["createVNode"] --> V2["createRenderer"]',
      '    V2 --> V3["patch / patchKeyedChildren"]',
      '  end',
      '  R4 -.->|"重新渲染"| V2',
    ].join('\n'),
    dataFlowDiagram: [
      'sequenceDiagram',
      '  autonumber',
      '  participant U as 用户修改',
      '  participant P as Proxy 代理',
      '  participant T as 依赖表',
      '  participant E as Effect',
      '  participant R as 渲染器',
      '  participant D as DOM',
      '  U->>P: state.count = 2',
      '  P->>T: trigger(target, "count")',
      '  T->>E: 找到依赖该属性的 effect',
      '  E->>R: 重新执行 render 并 patch',
      '  R->>D: 最小化更新真实节点',
    ].join('\n'),
  },
  scan: {
    directoryTree: [
      'vue3-core/',
      '└── packages/',
      '    ├── reactivity/',
      '    │   └── src/',
      '    │       └── reactive.ts（响应式核心：effect、track、trigger、reactive、ref）',
      '    └── runtime-core/',
      '        └── src/',
      '            ├── vnode.ts（虚拟节点与 ShapeFlags）',
      '            └── renderer.ts（渲染器与双端 diff）',
    ].join('\n'),
    dependencySummary: '核心包之间只有源码级引用，没有任何外部运行时依赖。',
    previews: [
      '基于 Proxy 的响应式核心：依赖收集、触发更新与 ref。',
      '虚拟节点结构、ShapeFlags 位标志与 createVNode。',
      '平台无关的渲染器：patch、挂载、卸载与双端 diff。',
    ],
  },
  explain: {
    extraKeywords: [[], ['依赖收集'], ['触发', '调度'], [], ['虚拟'], []],
    entries: [
      {
        professional:
          'reactive 使用 ES6 Proxy 包装目标对象，并通过 reactiveMap 缓存保证同一对象只有一个代理；get 陷阱调用 track 收集依赖，set 陷阱在值变化时调用 trigger 派发更新，嵌套对象在读取时惰性转换。',
        plainExplanation: '就像给对象请了一位管家：谁来看过哪个属性，管家都记在本子上；属性一变，管家就挨个通知这些人。',
        metaphor: 'Proxy 像一栋楼的前台：所有访客进出都要登记，楼里有变动时，前台按登记簿打电话通知相关住户。',
        deepDive:
          '选择 Proxy 而不是 Object.defineProperty，是因为 Proxy 能拦截新增和删除属性、数组下标等操作，并且无需在初始化时递归遍历整个对象。代价是无法兼容不支持 Proxy 的旧环境。',
      },
      {
        professional:
          'track 以 targetMap（WeakMap）→ depsMap（Map）→ dep（Set）三层结构记录“哪个 effect 读取了哪个对象的哪个属性”，同时把 dep 反向存入 effect.deps，以便下次运行前清理。',
        plainExplanation: '依赖收集就是“记名单”：函数运行时读到了哪些数据，就把这个函数登记为这些数据的订阅者。',
        metaphor: 'targetMap 像图书馆的借阅卡片柜：先按书架（对象）找抽屉，再按书名（属性）找卡片，卡片上写着所有借过这本书的人。',
        deepDive:
          '最外层使用 WeakMap，使目标对象被垃圾回收时依赖自动释放，不会造成内存泄漏。每次运行前清理旧依赖，保证条件分支切换后不会残留无效订阅。',
      },
      {
        professional:
          'trigger 从 targetMap 中取出目标属性对应的 dep，复制后遍历：跳过当前正在运行的 effect，有 scheduler 的交给调度器，否则直接调用 run 重新执行。',
        plainExplanation: '触发就是“发通知”：数据一变，把当初登记过的函数重新叫起来干活，或者交给调度员安排时间。',
        metaphor: '像小区里的停水通知：某栋楼要停水，物业只通知登记在这栋楼的住户，而不会向全小区广播。',
        deepDive:
          '先复制集合再遍历，是因为 effect 重新运行时会把自己重新加入同一个集合，直接遍历可能导致无限循环。调度器让框架可以把多次修改合并成一次异步更新。',
      },
      {
        professional:
          'ref 通过 RefImpl 类把单个值包装成对象，在 value 的 getter 中调用 track(this, "value")，在 setter 中比较新旧值后调用 trigger；对象值会先经 toReactive 转为响应式代理。',
        plainExplanation: '原始值（比如数字）没法被 Proxy 监听，于是把它装进一个带 value 属性的小盒子，访问盒子就能被追踪。',
        metaphor: 'ref 像快递柜的格子：东西本身无法装追踪器，但每次开格子取件、放件都会被系统记录。',
        deepDive:
          '这也是模板中 ref 需要自动解包、而在脚本里必须写 .value 的原因：响应性挂在盒子的访问器上，而不是值本身。把 .value 解构出来就会丢失响应性。',
      },
      {
        professional:
          'VNode 是描述界面节点的普通对象，包含 type、props、children、key、el 与 shapeFlag；createVNode 根据类型和子节点形态用按位或计算 shapeFlag。',
        plainExplanation: '虚拟节点就是界面的草图：先用 JavaScript 对象画出来，再由渲染器照着草图修改真实页面。',
        metaphor: '像装修前的施工图：在图纸上改一笔几乎没有任何成本，方案确认之后，工人才按图纸动手施工。',
        deepDive:
          'shapeFlag 用位运算把“元素还是组件”“子节点是文本还是数组”压缩进一个整数，渲染器分支判断只需一次按位与，这在热路径上能省下大量类型检查。',
      },
      {
        professional:
          '渲染器的 patch 比较新旧 VNode：类型或 key 不同则卸载重建，相同则按 shapeFlag 分派；子节点列表由 patchKeyedChildren 做双端比较，复用相同节点并挂载或卸载剩余部分。',
        plainExplanation: 'patch 就是“找不同”：对比新旧两张界面草图，只把真正有变化的地方改到真实页面上。',
        metaphor: '像校对两版文稿：先从开头逐行对齐，再从结尾倒着对齐，只重抄中间真正改动过的段落。',
        deepDive:
          '完整的 Vue 3 在中间乱序部分还会计算最长递增子序列，以最少的移动次数重排节点；本示例为了易读，选择卸载后重新挂载，主干思路一致。',
      },
    ],
    fallbackProfessional: (bookName, excerpt) =>
      `这段内容出自${bookName}所解读的示例项目：“${excerpt}”。它体现了框架用数据驱动界面的整体设计。`,
    fallbackPlain: '这段代码是框架设计的一部分：数据变化被自动追踪，界面据此以最小的代价更新，开发者只需描述“界面应该是什么样”。',
    fallbackMetaphor: '可以把整个框架想象成一支乐队：响应式系统是节拍器，虚拟节点是乐谱，渲染器是按谱演奏的乐手。',
    fallbackDeepDive: '示范样书只内置了常见关键词的解读。如需对任意代码或术语进行实时深度分析，请在设置中配置 DeepSeek API Key。',
  },
});
