// The sample book in Japanese.
import { buildSampleBook } from './build';
import chapter1 from './chapters/ja-JP/ch-vue3-1.md?raw';
import chapter2 from './chapters/ja-JP/ch-vue3-2.md?raw';
import chapter3 from './chapters/ja-JP/ch-vue3-3.md?raw';

export const SAMPLE_BOOK_JA_JP = buildSampleBook({
  language: 'ja-JP',
  sources: 'en',
  bookTitle: '『Vue 3 コア徹底解読：リアクティブとレンダラー』（公式サンプル）',
  sectionTitle: 'サンプルのコード解説',
  topic: 'Vue 3 コアの内部構造',
  outlineSummary:
    '本書は Vue 3 のコアを手本にした小さな TypeScript プロジェクトを題材に、現代のフロントエンドフレームワークの中心にある二つのしくみを三章で解き明かします。データの変化がどのように自動で検知されるのか、そして画面がそれを受けてどのように効率よく更新されるのか。第 1 章は Proxy によるリアクティブと依存関係の収集、第 2 章は副作用・ref・スケジューラ、第 3 章は仮想ノードからレンダラーの両端 diff までを扱います。',
  chapters: [
    {
      title: 'リアクティブシステムの核心：Proxy、track、trigger',
      summary:
        'reactive とプロキシのハンドラーを入り口に、依存関係が読み取り時に収集され書き込み時にトリガーされる流れと、targetMap の三階層構造を理解します。',
      content: chapter1,
    },
    {
      title: '副作用と ref：データの変化がコードを呼び覚ますしくみ',
      summary:
        'ReactiveEffect の実行と依存関係の片付け、RefImpl によるプリミティブ値のラップ、スケジューラが即時の再実行をまとめた更新に変える方法を読みます。',
      content: chapter2,
    },
    {
      title: '仮想ノードとレンダラー：VNode から実際の DOM へ',
      summary: 'VNode と ShapeFlags の設計を知り、patch の振り分けをたどり、patchKeyedChildren の両端 diff を読み解きます。',
      content: chapter3,
    },
  ],
  glossary: [
    {
      term: 'Proxy によるリアクティブ',
      definition: '普通のオブジェクトを ES6 Proxy で包み、get で依存関係を収集し、set で更新をトリガーするしくみ。',
      plainExplanation: 'オブジェクトに見張り番を付けるようなもの。誰が何を読んだかを覚えておき、変わったらその人たちだけに知らせます。',
    },
    {
      term: 'targetMap 依存関係テーブル',
      definition: '対象オブジェクトをキーとする WeakMap。値はプロパティ名から effect の集合への Map です。',
      plainExplanation: '三段階の索引を持つ連絡帳。オブジェクト、プロパティの順に引くと、知らせるべき相手が全員見つかります。',
    },
    {
      term: 'Ref ラッパー',
      definition: 'value アクセサを持つオブジェクトで単一の値を包み、プリミティブ値も追跡とトリガーに参加できるようにしたもの。',
      plainExplanation: '数値を小箱に入れるようなもの。箱を開けたり中身を入れ替えたりするたびに、記録され通知されます。',
    },
    {
      term: '仮想ノード（VNode）',
      definition: '画面の要素を一つ記述する普通の JavaScript オブジェクト。type、props、children、key、shapeFlag を持ちます。',
      plainExplanation: '画面の設計図。まず紙の上で直し、その図面どおりにレンダラーが実際のページを書き換えます。',
    },
  ],
  map: {
    summary:
      'Vue 3 のコアを手本にした小さなプロジェクトです。reactivity パッケージが Proxy ベースのリアクティブシステムを、runtime-core パッケージが仮想ノードとプラットフォームに依存しないレンダラーを実装し、effect が両者を「データの変化 → 再描画」の輪につなぎます。',
    oneLiner: '三つのファイルで分かる Vue 3：リアクティブ、仮想ノード、レンダラー。',
    problemSolved:
      'データに合わせて画面を自動で更新すること。開発者は状態を変えるだけでよく、影響を受けるビューの特定と最小限の DOM 操作はフレームワークが引き受けます。',
    layers: [
      { name: 'リアクティブ層', description: 'Proxy で読み書きを横取りし、targetMap に依存関係を記録し、データが変わると effect を再実行またはスケジュールします。' },
      { name: 'ランタイム層', description: 'VNode で画面を記述し、レンダラーが patch と両端 diff によって変更を実際のノードに反映します。' },
    ],
    modules: [
      {
        title: 'リアクティブシステム',
        summary: 'reactive、ref、effect、track、trigger からなる依存関係追跡の中核。',
        coreFocus: '読み取り時に依存関係を集め、書き込み時に更新をトリガーする循環。',
        whyExists: 'データが変わったときにどのコードを再実行すべきかを、手動の通知なしにフレームワーク自身が知る必要があるためです。',
        keyTakeaway: '依存関係は読み取り時に集められるので、使ったものだけを購読することになります。',
      },
      {
        title: '仮想ノード',
        summary: 'VNode の構造、ShapeFlags ビットフラグ、createVNode ファクトリ関数。',
        coreFocus: '普通のオブジェクトとビットフラグで画面を低コストに記述すること。',
        whyExists: 'DOM の直接操作は重く比較も難しいため、まずメモリ上で画面を記述して最小の変更を計算できるようにします。',
        keyTakeaway: 'shapeFlag は何度もの型判定を一回のビット演算にまとめます。',
      },
      {
        title: 'レンダラー',
        summary: 'createRenderer が作る patch、マウント、アンマウント、両端 diff のロジック。',
        coreFocus: '新旧の VNode ツリーを比べ、差分をできるだけ少ないノード操作に変えること。',
        whyExists: '「画面がどうあるべきか」を DOM 操作に翻訳しつつ、プラットフォームから切り離しておくためです。',
        keyTakeaway: 'key と type がノードを再利用できるかを決め、両端 diff がよくあるリストの変化を受け持ちます。',
      },
    ],
    steps: [
      {
        title: 'まず依存関係の収集とトリガーを読む',
        reason: 'track と trigger はフレームワークの心臓部で、後に続くすべての更新はここから始まります。',
        goals: ['targetMap の各階層のキーと値を説明できる', 'trigger が集合をコピーしてから走査する理由を説明できる'],
      },
      {
        title: '次に VNode の構造を読む',
        reason: 'レンダラーが扱うのは VNode なので、そのフィールドとフラグを先に知っておくと分岐が追いやすくなります。',
        goals: ['VNode の各フィールドの役割を挙げられる', 'ビット演算で配列の子を持つノードかどうかを判定できる'],
      },
      {
        title: '最後に両端 diff を精読する',
        reason: '両端 diff はレンダラーでいちばん精巧な部分で、これを理解すると key の意味が分かります。',
        goals: ['リストの先頭に挿入したときのインデックスの動きを手でたどれる', '中間の順序が入れ替わったときにこのミニチュア版がどう処理するかを説明できる'],
      },
    ],
    concepts: ['Proxy によるリアクティブ', 'Ref ラッパー', '仮想ノード（VNode）'],
    significance: [
      'リアクティブシステムの入り口。普通のオブジェクトを追跡可能なプロキシに変え、一つのオブジェクトにプロキシが一つだけであることを保証します。',
      'あらゆる画面記述の出発点。VNode を生成して shapeFlag を計算し、レンダラーが素早く分岐できるようにします。',
      'レンダラーのファクトリ。プラットフォームの操作を受け取り、patch と diff を含む描画ロジック一式を返します。',
    ],
    architectureDiagram: [
      'flowchart TD',
      '  subgraph reactivity["@vue/reactivity リアクティブ層"]',
      '    R1["reactive / ref"] --> R2["track：依存関係を収集"]',
      '    R1 --> R3["trigger：更新をトリガー"]',
      '    R3 --> R4["ReactiveEffect"]',
      '  end',
      '  subgraph runtime["@vue/runtime-core ランタイム層"]',
      '    V1["createVNode"] --> V2["createRenderer"]',
      '    V2 --> V3["patch / patchKeyedChildren"]',
      '  end',
      '  R4 -.->|"再描画"| V2',
    ].join('\n'),
    dataFlowDiagram: [
      'sequenceDiagram',
      '  autonumber',
      '  participant U as ユーザーの変更',
      '  participant P as Proxy',
      '  participant T as 依存関係テーブル',
      '  participant E as Effect',
      '  participant R as レンダラー',
      '  participant D as DOM',
      '  U->>P: state.count = 2',
      '  P->>T: trigger(target, "count")',
      '  T->>E: そのプロパティを読んだ effect を探す',
      '  E->>R: render を再実行して patch',
      '  R->>D: 変わったノードだけを更新',
    ].join('\n'),
  },
  scan: {
    directoryTree: [
      'vue3-core/',
      '└── packages/',
      '    ├── reactivity/',
      '    │   └── src/',
      '    │       └── reactive.ts（リアクティブの中核：effect、track、trigger、reactive、ref）',
      '    └── runtime-core/',
      '        └── src/',
      '            ├── vnode.ts（仮想ノードと ShapeFlags）',
      '            └── renderer.ts（レンダラーと両端 diff）',
    ].join('\n'),
    dependencySummary: 'コアパッケージは互いのソースを参照するだけで、外部のランタイム依存はありません。',
    previews: [
      'Proxy ベースのリアクティブの中核：依存関係の追跡、トリガー、ref。',
      '仮想ノードの構造、ShapeFlags ビットフラグ、createVNode。',
      'プラットフォームに依存しないレンダラー：patch、マウント、アンマウント、両端 diff。',
    ],
  },
  explain: {
    extraKeywords: [
      ['リアクティブ'],
      ['依存関係', 'depsmap'],
      ['トリガー', 'スケジューラ', 'scheduler'],
      ['ラッパー'],
      ['仮想'],
      ['レンダラー'],
    ],
    entries: [
      {
        professional:
          'reactive は対象を ES6 Proxy で包み、reactiveMap にキャッシュして一つのオブジェクトにプロキシを一つだけ対応させます。get トラップは track で依存関係を集め、set トラップは値が本当に変わったときに trigger を呼び、ネストしたオブジェクトは読まれたときに遅延変換されます。',
        plainExplanation: 'オブジェクトに執事を付けるようなものです。誰がどのプロパティを見たかを執事が帳面に付けておき、プロパティが変わるとその人たちに一人ずつ知らせます。',
        metaphor: 'Proxy は建物の受付です。訪問者は必ず記帳し、建物の中で何かが変わると、受付は名簿に載っている住人だけに電話をかけます。',
        deepDive:
          'Object.defineProperty ではなく Proxy を選んだのは、プロパティの追加や削除、配列の添字まで横取りでき、初期化時にオブジェクト全体を再帰的にたどる必要がないからです。代わりに Proxy のない古い環境には対応できません。',
      },
      {
        professional:
          'track は「どの effect が、どのオブジェクトの、どのプロパティを読んだか」を targetMap（WeakMap）→ depsMap（Map）→ dep（Set）の三階層で記録し、dep を effect.deps にも逆向きに保存して、次回の実行前に古い依存関係を片付けられるようにします。',
        plainExplanation: '依存関係の収集は名簿作りです。関数が実行中に読んだデータがあれば、その関数をそのデータの購読者として登録します。',
        metaphor: 'targetMap は図書館の貸出カードの棚です。書架（オブジェクト）で引き出しを選び、書名（プロパティ）でカードを探すと、借りた人が全員書いてあります。',
        deepDive:
          '外側を WeakMap にしているので、対象オブジェクトがガベージコレクションされると依存関係も一緒に解放され、メモリリークになりません。実行のたびに古い依存関係を片付けるので、分岐が切り替わっても無効な購読が残りません。',
      },
      {
        professional:
          'trigger は targetMap から対象プロパティの dep を取り出し、そのコピーを走査します。実行中の effect は飛ばし、scheduler を持つものはそれに渡し、それ以外は run を呼んで再実行します。',
        plainExplanation: 'トリガーとは通知を出すことです。データが変わると、登録しておいた関数をもう一度働かせるか、スケジューラに渡してタイミングを決めてもらいます。',
        metaphor: 'マンションの断水のお知らせのようなものです。ある棟が断水するとき、管理人はその棟の住人にだけ知らせ、団地全体には放送しません。',
        deepDive:
          '先に集合をコピーするのは、再実行された effect が同じ集合に自分を追加し直すためで、元の集合を直接走査すると無限ループになりかねません。スケジューラがあれば、複数の変更を一回の非同期更新にまとめられます。',
      },
      {
        professional:
          'ref は RefImpl クラスで単一の値をオブジェクトに包みます。value のゲッターで track(this, "value") を呼び、セッターで新旧の値を比べてから trigger を呼びます。オブジェクトの値は toReactive でリアクティブなプロキシに変換されます。',
        plainExplanation: '数値のようなプリミティブ値は Proxy で見張れないので、value プロパティを持つ小箱に入れます。箱を使うことが追跡の対象になります。',
        metaphor: 'ref は宅配ロッカーのようなものです。荷物そのものに追跡装置は付けられませんが、ロッカーを開けて出し入れするたびにシステムが記録します。',
        deepDive:
          'テンプレートでは ref が自動でアンラップされるのに、スクリプトでは .value と書く必要があるのはこのためです。リアクティブ性は値そのものではなく箱のアクセサにあります。.value を分割代入で取り出すとリアクティブ性は失われます。',
      },
      {
        professional:
          'VNode は画面のノードを記述する普通のオブジェクトで、type、props、children、key、el、shapeFlag を持ちます。createVNode は型と子の形からビット OR で shapeFlag を計算します。',
        plainExplanation: '仮想ノードは画面の下書きです。まず JavaScript のオブジェクトとして描き、レンダラーがその下書きどおりに実際のページを直します。',
        metaphor: '工事が始まる前の設計図のようなものです。紙の上で線を一本直すのはほとんどタダで、図面が固まってから職人が手を動かします。',
        deepDive:
          'shapeFlag は「要素かコンポーネントか」「子がテキストか配列か」をビット演算で一つの整数に詰め込みます。レンダラーの分岐はビット AND 一回で済み、ホットパスでの型チェックを大きく減らせます。',
      },
      {
        professional:
          'レンダラーの patch は新旧の VNode を比べ、型か key が違えばアンマウントして作り直し、同じなら shapeFlag で振り分けます。子のリストは patchKeyedChildren の両端比較で一致するノードを再利用し、残りをマウントまたはアンマウントします。',
        plainExplanation: 'patch は間違い探しです。新旧二枚の下書きを見比べ、違っているところだけを実際のページに反映します。',
        metaphor: '二つの版の原稿を校正するようなものです。先頭から行をそろえ、次に末尾からそろえ、その間で本当に変わった段落だけを書き直します。',
        deepDive:
          '完全な Vue 3 は、順序が入れ替わった中間部分について最長増加部分列を計算し、移動回数を最小にします。このサンプルは読みやすさを優先してアンマウントと再マウントで済ませていますが、考え方の骨格は同じです。',
      },
    ],
    fallbackProfessional: (bookName, excerpt) =>
      `この箇所は${bookName}が解説するサンプルプロジェクトの一部です：「${excerpt}」。データで画面を動かすというフレームワーク全体の設計が表れています。`,
    fallbackPlain:
      'このコードはフレームワークの設計の一部です。データの変化は自動で追跡され、画面は最小限のコストで更新されるので、開発者は画面がどうあるべきかを記述するだけで済みます。',
    fallbackMetaphor:
      'フレームワーク全体をバンドにたとえると、リアクティブシステムはメトロノーム、仮想ノードは楽譜、レンダラーは楽譜どおりに演奏する奏者です。',
    fallbackDeepDive:
      'サンプルブックには、よく使われるキーワードの解説だけが収録されています。任意のコードや用語をその場で深く分析するには、設定で DeepSeek の API キーを設定してください。',
  },
});
