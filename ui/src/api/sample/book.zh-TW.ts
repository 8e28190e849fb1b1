// The sample book in Traditional Chinese.
import { buildSampleBook } from './build';
import chapter1 from './chapters/zh-TW/ch-vue3-1.md?raw';
import chapter2 from './chapters/zh-TW/ch-vue3-2.md?raw';
import chapter3 from './chapters/zh-TW/ch-vue3-3.md?raw';

export const SAMPLE_BOOK_ZH_TW = buildSampleBook({
  language: 'zh-TW',
  sources: 'zh',
  bookTitle: '《Vue 3 核心原始碼解讀：響應式與渲染器》（官方示範樣書）',
  sectionTitle: '示範樣書 · 原始碼解讀',
  topic: 'Vue 3 響應式與渲染核心',
  outlineSummary:
    '本書以一個仿照 Vue 3 核心編寫的迷你 TypeScript 專案為例，分三章講清現代前端框架最核心的兩件事：資料變化如何被自動感知，以及介面如何據此高效更新。第一章剖析基於 Proxy 的響應式與依賴收集，第二章講解副作用、ref 與排程器，第三章從虛擬節點一路讀到渲染器的雙端 diff。每個結論都附有可點選的事實標記，指向真實的程式碼行。',
  chapters: [
    {
      title: '響應式核心：Proxy、track 與 trigger',
      summary: '從 reactive 與代理處理器入手，理解依賴如何在讀取時被收集、在寫入時被觸發，以及 targetMap 三層依賴表的結構。',
      content: chapter1,
    },
    {
      title: '副作用與 ref：資料變化如何喚醒程式碼',
      summary: '閱讀 ReactiveEffect 的執行與依賴清理、RefImpl 對原始值的包裝，以及排程器如何把立即重跑變成批次更新。',
      content: chapter2,
    },
    {
      title: '虛擬節點與渲染器：從 VNode 到真實 DOM',
      summary: '瞭解 VNode 與 ShapeFlags 的設計，跟隨 patch 的分派流程，並讀懂 patchKeyedChildren 的雙端 diff。',
      content: chapter3,
    },
  ],
  glossary: [
    {
      term: 'Proxy 響應式',
      definition: '用 ES6 Proxy 包裝普通物件，在 get 中收集依賴、在 set 中觸發更新的機制。',
      plainExplanation: '給物件裝上「監聽器」：誰讀過它記下來，它一變就通知那些讀過的人。',
    },
    {
      term: 'targetMap 依賴表',
      definition: '以目標物件為鍵的 WeakMap，值為「屬性名 → effect 集合」的 Map，記錄每個屬性被哪些副作用讀取。',
      plainExplanation: '一本三級索引的通訊錄：先找物件，再找屬性，最後找到需要通知的所有人。',
    },
    {
      term: 'Ref 包裝器',
      definition: '用帶 value 存取器的物件包住單個值，使原始值也能參與依賴收集與觸發。',
      plainExplanation: '把一個數字裝進小盒子，每次開盒、換內容都會被登記和廣播。',
    },
    {
      term: '虛擬節點（VNode）',
      definition: '描述一個介面元素的普通 JavaScript 物件，包含 type、props、children、key 與 shapeFlag。',
      plainExplanation: '介面的「設計圖紙」：先在紙上改好，再由渲染器照圖修改真實頁面。',
    },
  ],
  map: {
    summary:
      '一個仿照 Vue 3 核心編寫的迷你專案：reactivity 包實作基於 Proxy 的響應式系統，runtime-core 包實作虛擬節點與平台無關的渲染器，二者透過 effect 串成「資料變化 → 重新渲染」的閉環。',
    oneLiner: '三個檔案看懂 Vue 3：響應式、虛擬節點與渲染器。',
    problemSolved: '讓介面隨資料自動更新：開發者只管修改狀態，框架負責找出受影響的檢視，並以最小的 DOM 操作完成更新。',
    layers: [
      { name: '響應式層', description: '用 Proxy 攔截讀寫，以 targetMap 記錄依賴，在資料變化時重新執行或排程副作用。' },
      { name: '執行階段層', description: '用 VNode 描述介面，由渲染器透過 patch 與雙端 diff 把變化同步到真實節點。' },
    ],
    modules: [
      {
        title: '響應式系統',
        summary: 'reactive、ref、effect、track 與 trigger 組成的依賴追蹤核心。',
        coreFocus: '讀取時收集依賴、寫入時觸發更新的閉環。',
        whyExists: '框架需要在資料變化時自動知道哪些程式碼需要重新執行，而不是讓開發者手動通知。',
        keyTakeaway: '依賴收集發生在讀取時，所以「用到什麼才訂閱什麼」。',
      },
      {
        title: '虛擬節點',
        summary: 'VNode 結構、ShapeFlags 位元旗標與 createVNode 工廠函式。',
        coreFocus: '用普通物件和位元旗標低成本地描述介面。',
        whyExists: '直接操作 DOM 代價高且難以比較，先在記憶體中描述介面才能計算出最小改動。',
        keyTakeaway: 'shapeFlag 把多次型別判斷壓縮成一次位元運算。',
      },
      {
        title: '渲染器',
        summary: 'createRenderer 建立的 patch、掛載、卸載與雙端 diff 邏輯。',
        coreFocus: '比較新舊 VNode 樹，並把差異轉成最少的節點操作。',
        whyExists: '把「介面應該是什麼樣」翻譯成「需要做哪些 DOM 操作」，並保持與平台解耦。',
        keyTakeaway: 'key 與 type 決定節點能否重用，雙端比較覆蓋了最常見的清單變化。',
      },
    ],
    steps: [
      {
        title: '先讀依賴收集與觸發',
        reason: 'track 與 trigger 是整個框架的心跳，後面的一切更新都從這裡開始。',
        goals: ['說清 targetMap 三層結構中每一層的鍵和值', '解釋 trigger 為什麼要先複製集合再遍歷'],
      },
      {
        title: '再讀虛擬節點的結構',
        reason: '渲染器處理的物件就是 VNode，先熟悉它的欄位和位元旗標，後面的分支判斷才好懂。',
        goals: ['說出 VNode 各欄位的用途', '用位元運算判斷一個節點是否帶有陣列子節點'],
      },
      {
        title: '最後精讀雙端 diff',
        reason: '雙端 diff 是渲染器中最精巧的部分，理解它就理解了 key 的意義。',
        goals: ['手動推演一次清單頭部插入時指標的移動', '說明中間亂序時這個迷你版本如何處理'],
      },
    ],
    concepts: ['Proxy 響應式', 'Ref 包裝器', '虛擬節點（VNode）'],
    significance: [
      '響應式系統的入口：把普通物件變成可被追蹤的代理，並保證同一物件只有一個代理。',
      '所有介面描述的起點：統一產生 VNode 並計算 shapeFlag，供渲染器快速分支。',
      '渲染器工廠：注入平台操作，傳回包含 patch 與雙端 diff 的完整渲染邏輯。',
    ],
    architectureDiagram: [
      'flowchart TD',
      '  subgraph reactivity["@vue/reactivity 響應式層"]',
      '    R1["reactive / ref"] --> R2["track：收集依賴"]',
      '    R1 --> R3["trigger：觸發更新"]',
      '    R3 --> R4["ReactiveEffect"]',
      '  end',
      '  subgraph runtime["@vue/runtime-core 執行階段層"]',
      '    V1["createVNode"] --> V2["createRenderer"]',
      '    V2 --> V3["patch / patchKeyedChildren"]',
      '  end',
      '  R4 -.->|"重新渲染"| V2',
    ].join('\n'),
    dataFlowDiagram: [
      'sequenceDiagram',
      '  autonumber',
      '  participant U as 使用者修改',
      '  participant P as Proxy 代理',
      '  participant T as 依賴表',
      '  participant E as Effect',
      '  participant R as 渲染器',
      '  participant D as DOM',
      '  U->>P: state.count = 2',
      '  P->>T: trigger(target, "count")',
      '  T->>E: 找到依賴該屬性的 effect',
      '  E->>R: 重新執行 render 並 patch',
      '  R->>D: 最小化更新真實節點',
    ].join('\n'),
  },
  scan: {
    directoryTree: [
      'vue3-core/',
      '└── packages/',
      '    ├── reactivity/',
      '    │   └── src/',
      '    │       └── reactive.ts（響應式核心：effect、track、trigger、reactive、ref）',
      '    └── runtime-core/',
      '        └── src/',
      '            ├── vnode.ts（虛擬節點與 ShapeFlags）',
      '            └── renderer.ts（渲染器與雙端 diff）',
    ].join('\n'),
    dependencySummary: '核心包之間只有原始碼級引用，沒有任何外部執行階段依賴。',
    previews: [
      '基於 Proxy 的響應式核心：依賴收集、觸發更新與 ref。',
      '虛擬節點結構、ShapeFlags 位元旗標與 createVNode。',
      '平台無關的渲染器：patch、掛載、卸載與雙端 diff。',
    ],
  },
  explain: {
    extraKeywords: [['響應式'], ['依賴收集'], ['觸發', '調度'], ['包裝器'], ['虛擬'], []],
    entries: [
      {
        professional:
          'reactive 使用 ES6 Proxy 包裝目標物件，並透過 reactiveMap 快取保證同一物件只有一個代理；get 陷阱呼叫 track 收集依賴，set 陷阱在值變化時呼叫 trigger 派發更新，巢狀物件在讀取時惰性轉換。',
        plainExplanation: '就像給物件請了一位管家：誰來看過哪個屬性，管家都記在本子上；屬性一變，管家就逐一通知這些人。',
        metaphor: 'Proxy 像一棟樓的櫃台：所有訪客進出都要登記，樓裡有變動時，櫃台按登記簿打電話通知相關住戶。',
        deepDive:
          '選擇 Proxy 而不是 Object.defineProperty，是因為 Proxy 能攔截新增和刪除屬性、陣列下標等操作，並且無需在初始化時遞迴遍歷整個物件。代價是無法相容不支援 Proxy 的舊環境。',
      },
      {
        professional:
          'track 以 targetMap（WeakMap）→ depsMap（Map）→ dep（Set）三層結構記錄「哪個 effect 讀取了哪個物件的哪個屬性」，同時把 dep 反向存入 effect.deps，以便下次執行前清理。',
        plainExplanation: '依賴收集就是「記名單」：函式執行時讀到了哪些資料，就把這個函式登記為這些資料的訂閱者。',
        metaphor: 'targetMap 像圖書館的借閱卡片櫃：先按書架（物件）找抽屜，再按書名（屬性）找卡片，卡片上寫著所有借過這本書的人。',
        deepDive:
          '最外層使用 WeakMap，使目標物件被垃圾回收時依賴自動釋放，不會造成記憶體洩漏。每次執行前清理舊依賴，保證條件分支切換後不會殘留無效訂閱。',
      },
      {
        professional:
          'trigger 從 targetMap 中取出目標屬性對應的 dep，複製後遍歷：跳過目前正在執行的 effect，有 scheduler 的交給排程器，否則直接呼叫 run 重新執行。',
        plainExplanation: '觸發就是「發通知」：資料一變，把當初登記過的函式重新叫起來工作，或者交給排程員安排時間。',
        metaphor: '像社區裡的停水通知：某棟樓要停水，管委會只通知登記在這棟樓的住戶，而不會向全社區廣播。',
        deepDive:
          '先複製集合再遍歷，是因為 effect 重新執行時會把自己重新加入同一個集合，直接遍歷可能導致無限迴圈。排程器讓框架可以把多次修改合併成一次非同步更新。',
      },
      {
        professional:
          'ref 透過 RefImpl 類別把單個值包裝成物件，在 value 的 getter 中呼叫 track(this, "value")，在 setter 中比較新舊值後呼叫 trigger；物件值會先經 toReactive 轉為響應式代理。',
        plainExplanation: '原始值（比如數字）沒法被 Proxy 監聽，於是把它裝進一個帶 value 屬性的小盒子，存取盒子就能被追蹤。',
        metaphor: 'ref 像包裹寄物櫃的格子：東西本身無法裝追蹤器，但每次開格子取件、放件都會被系統記錄。',
        deepDive:
          '這也是模板中 ref 需要自動解包、而在腳本裡必須寫 .value 的原因：響應性掛在盒子的存取器上，而不是值本身。把 .value 解構出來就會遺失響應性。',
      },
      {
        professional:
          'VNode 是描述介面節點的普通物件，包含 type、props、children、key、el 與 shapeFlag；createVNode 根據型別和子節點形態用位元 OR 計算 shapeFlag。',
        plainExplanation: '虛擬節點就是介面的草圖：先用 JavaScript 物件畫出來，再由渲染器照著草圖修改真實頁面。',
        metaphor: '像裝修前的施工圖：在圖紙上改一筆幾乎沒有任何成本，方案確認之後，工人才按圖紙動手施工。',
        deepDive:
          'shapeFlag 用位元運算把「元素還是元件」「子節點是文字還是陣列」壓縮進一個整數，渲染器分支判斷只需一次位元 AND，這在熱路徑上能省下大量型別檢查。',
      },
      {
        professional:
          '渲染器的 patch 比較新舊 VNode：型別或 key 不同則卸載重建，相同則按 shapeFlag 分派；子節點清單由 patchKeyedChildren 做雙端比較，重用相同節點並掛載或卸載剩餘部分。',
        plainExplanation: 'patch 就是「找不同」：對比新舊兩張介面草圖，只把真正有變化的地方改到真實頁面上。',
        metaphor: '像校對兩版文稿：先從開頭逐行對齊，再從結尾倒著對齊，只重抄中間真正改動過的段落。',
        deepDive:
          '完整的 Vue 3 在中間亂序部分還會計算最長遞增子序列，以最少的移動次數重排節點；本範例為了易讀，選擇卸載後重新掛載，主幹思路一致。',
      },
    ],
    fallbackProfessional: (bookName, excerpt) =>
      `這段內容出自${bookName}所解讀的範例專案：「${excerpt}」。它體現了框架用資料驅動介面的整體設計。`,
    fallbackPlain: '這段程式碼是框架設計的一部分：資料變化被自動追蹤，介面據此以最小的代價更新，開發者只需描述「介面應該是什麼樣」。',
    fallbackMetaphor: '可以把整個框架想像成一支樂團：響應式系統是節拍器，虛擬節點是樂譜，渲染器是按譜演奏的樂手。',
    fallbackDeepDive: '示範樣書只內建了常見關鍵字的解讀。如需對任意程式碼或術語進行即時深度分析，請在設定中設定 DeepSeek API Key。',
  },
});
