// The five heuristic perspective paragraphs of a scanned project: entry and
// function, runtime flow, layering, boundaries, and primitives.
import { isSampleProject } from '../../../api/sample';
import type { ProjectScanResult } from '../../../api/types';
import { existingFiles, keepShownLines, scanEvidence, shownOnly } from './evidence';
import { cleanSourceFiles, exportedSymbolsByPath, fileNameOf, findFileByCandidates, isNoiseSourceFile } from './helpers';
import { paragraphKind } from './projectKind';
import { PARAGRAPH_DIMENSIONS, type AdaptiveParagraphItem } from './records';
import { currentLanguage, heuristicTexts, type Translate } from './texts';

/** The five paragraph titles, in order. */
export const paragraphTitles = (t: Translate = heuristicTexts()) =>
  PARAGRAPH_DIMENSIONS.map((_, i) => t(`paragraphs.titles.p${i + 1}`));

interface ParagraphBody {
  content: string;
  keyFiles: string[];
  keySymbols: string[];
  /** The label is the caption's key under the kind's anchors in the tables. */
  anchor: [path: string, startLine: number, endLine: number, label: string];
}

function assemble(bodies: ParagraphBody[], kind: string, t: Translate): AdaptiveParagraphItem[] {
  const titles = paragraphTitles(t);
  return bodies.map((body, i) => ({
    id: `p${i + 1}`,
    index: i + 1,
    title: titles[i],
    dimension: PARAGRAPH_DIMENSIONS[i],
    content: body.content,
    keyFiles: body.keyFiles,
    keySymbols: body.keySymbols,
    factAnchors: [
      { path: body.anchor[0], startLine: body.anchor[1], endLine: body.anchor[2], label: t(`paragraphs.anchors.${kind}.${body.anchor[3]}`) },
    ],
  }));
}

function gpuParagraphs(files: string[]): ParagraphBody[] {
  const find = (candidates: string[]) => findFileByCandidates(files, candidates, candidates[0]);
  const f1 = find(['src/init.cc', 'init.cc']);
  const f2 = find(['src/include/nccl.h', 'include/nccl.h', 'nccl.h']);
  const f3 = find(['src/collectives/all_reduce.cc', 'all_reduce.cc', 'src/enqueue.cc', 'enqueue.cc']);
  const f4 = find(['src/graph/topo.cc', 'topo.cc', 'src/graph/tuning.cc']);
  const f5 = find(['src/misc/ras.cc', 'ras.cc', 'src/misc/progress_monitor.cc']);
  const f6 = find(['src/device/prims_ll.h', 'prims_ll.h', 'src/channel.cc', 'channel.cc']);
  return [
    {
      keyFiles: [f1, f2],
      keySymbols: ['ncclCommInitRank', 'ncclCommInitAll', 'ncclGetUniqueId'],
      anchor: [f1, 1, 35, 'p1'],
      content: `### 🎯 一、入口定位\n一切从 **通信子（communicator）** 开始：根进程调用 \`ncclGetUniqueId\` 生成唯一标识，各进程再以 \`ncclCommInitRank\` 加入同一个通信域。\n\n### ⚙️ 二、初始化四步\n1. 交换唯一标识，确认成员与序号；\n2. 绑定本地 GPU，读取环境变量与调优参数；\n3. **探测硬件拓扑**，为后续建图做准备；\n4. 建立通道与传输连接，通信子进入可用状态。\n\n### 💡 三、设计要点\n公共头文件只暴露少量 C 接口，复杂的拓扑与协议细节全部隐藏在初始化流程之内。`,
    },
    {
      keyFiles: [f3, 'src/enqueue.cc'],
      keySymbols: ['ncclAllReduce', 'ncclEnqueueCheck', 'ncclSaveKernel'],
      anchor: [f3, 1, 30, 'p2'],
      content: `### 🎯 一、调用入口\n用户调用 \`ncclAllReduce\` 时并不会立即搬运数据，而是把操作描述交给 **排队检查** \`ncclEnqueueCheck\`。\n\n### ⚙️ 二、运行时时序\n1. 校验参数与通信子状态；\n2. 依据消息大小 **裁决算法（Ring/Tree）与协议（LL/LL128/Simple）**；\n3. 生成内核参数并挂到 CUDA 流上；\n4. 代理线程同步推进网络侧的收发进度。\n\n### 💡 三、设计要点\n把“决定怎么传”与“真正去传”分开，使同一个 API 在不同规模与拓扑下都能选到最优路径。`,
    },
    {
      keyFiles: [f4, 'src/transport/transport.cc'],
      keySymbols: ['ncclTopoComputePaths', 'ncclTransportP2p', 'ncclGraphSearch'],
      anchor: [f4, 1, 35, 'p3'],
      content: `### 🎯 一、分层视角\n系统自上而下分为 **接口层、调度层、拓扑与图层、传输层、设备内核层**，每层只依赖下一层。\n\n### ⚙️ 二、拓扑与图层\n1. \`ncclTopoComputePaths\` 计算任意两点间的带宽与路径类型；\n2. \`ncclGraphSearch\` 在拓扑上搜索 Ring 与 Tree 通信图；\n3. 传输层按路径选择 P2P、共享内存或网络通道。\n\n### 💡 三、解耦收益\n更换网卡或链路类型时只需扩展传输层，上层的集合算法保持不变。`,
    },
    {
      keyFiles: [f5, 'src/misc/progress_monitor.cc'],
      keySymbols: ['ncclProgressMonitor', 'ncclSetRasError', 'ncclCommAbort'],
      anchor: [f5, 1, 30, 'p4'],
      content: `### 🎯 一、为什么需要防护\n在成百上千块 GPU 的集群中，**链路抖动与节点失联是常态**，一个卡死的集合操作会拖住整个训练任务。\n\n### ⚙️ 二、防护手段\n1. 进度监控持续观察操作是否推进；\n2. 心跳与诊断信息汇总异常链路；\n3. 发现故障后通过 \`ncclCommAbort\` **中止通信子**，让上层框架得以重建。\n\n### 💡 三、权衡\n监控本身必须足够轻量，不能挤占关键路径上的带宽与算力。`,
    },
    {
      keyFiles: [f6, 'src/channel.cc'],
      keySymbols: ['ncclChannel', 'ncclTopoSystem', 'Primitives'],
      anchor: [f6, 1, 30, 'p5'],
      content: `### 🎯 一、底层原语\n设备端以 **Primitives** 模板封装收、发、规约、拷贝等基本动作，所有集合算法都由它们组合而成。\n\n### ⚙️ 二、数据拓扑\n1. \`ncclTopoSystem\` 描述 GPU、交换机与网卡组成的拓扑图；\n2. \`ncclChannel\` 是一条独立的并行通道，持有环与树的邻接关系；\n3. 低延迟协议以 **标志位 + 数据** 的无锁方式在缓冲区中逐步推进。\n\n### 💡 三、设计精髓\n多条通道并行、每条通道无锁推进，才能同时跑满多条物理链路。`,
    },
  ];
}

function reactivityParagraphs(files: string[]): ParagraphBody[] {
  const find = (name: string) => {
    const full = `packages/reactivity/src/${name}`;
    return findFileByCandidates(files, [full, name], full);
  };
  const [r1, r2, r3, r4, r5] = ['reactive.ts', 'effect.ts', 'baseHandlers.ts', 'dep.ts', 'ref.ts'].map(find);
  return [
    {
      keyFiles: [r1, r5],
      keySymbols: ['reactive', 'ref', 'shallowReactive', 'readonly'],
      anchor: [r1, 1, 35, 'p1'],
      content: `### 🎯 一、入口定位\n响应式系统的大门是 \`reactive\` 与 \`ref\`：前者用 **Proxy** 包装对象，后者把基本类型装进带 \`value\` 的容器。\n\n### ⚙️ 二、工厂职责\n1. 检查目标是否可被代理、是否已有代理；\n2. 按 **普通 / 浅层 / 只读** 选择对应的拦截器；\n3. 把原始对象与代理记入缓存表，保证同一对象只有一个代理。\n\n### 💡 三、设计要点\n对外只暴露少量工厂函数，拦截细节全部下沉到处理器模块。`,
    },
    {
      keyFiles: [r2, r3],
      keySymbols: ['track', 'trigger', 'ReactiveEffect', 'activeEffect'],
      anchor: [r2, 1, 35, 'p2'],
      content: `### 🎯 一、核心时序\n一次更新的生命线是 **读取 ➔ 登记 ➔ 修改 ➔ 通知**。\n\n### ⚙️ 二、调用过程\n1. \`ReactiveEffect\` 运行时把自己设为 \`activeEffect\`；\n2. 代理的 get 拦截器调用 \`track\`，把当前副作用登记到属性的依赖集合；\n3. set 拦截器调用 \`trigger\`，取出依赖集合；\n4. 调度器重新执行这些副作用。\n\n### 💡 三、设计要点\n依赖在**运行时**动态收集，条件分支变化后依赖也随之更新。`,
    },
    {
      keyFiles: [r3, r4],
      keySymbols: ['mutableHandlers', 'readonlyHandlers', 'effectScope'],
      anchor: [r3, 1, 35, 'p3'],
      content: `### 🎯 一、分层结构\n系统分为 **工厂层（reactive/ref）、拦截层（handlers）、依赖层（dep/effect）** 三层。\n\n### ⚙️ 二、拦截层职责\n1. \`mutableHandlers\` 实现 get、set、has、deleteProperty 等陷阱；\n2. \`readonlyHandlers\` 拦截写入并给出警告；\n3. \`effectScope\` 把一组副作用收拢管理，便于统一停止。\n\n### 💡 三、解耦收益\n新增一种代理行为只需提供一组新的处理器，工厂与依赖层无需改动。`,
    },
    {
      keyFiles: [r2, r1],
      keySymbols: ['ReactiveFlags', 'pauseTracking', 'resetTracking'],
      anchor: [r2, 35, 70, 'p4'],
      content: `### 🎯 一、为什么需要防护\n副作用里修改自己读取的数据，很容易形成 **自我触发的无限循环**。\n\n### ⚙️ 二、防护手段\n1. 触发时跳过正在运行的副作用自身；\n2. \`pauseTracking\` / \`resetTracking\` 在内部操作期间暂停依赖收集；\n3. \`ReactiveFlags\` 标记代理身份，防止重复代理与误判。\n\n### 💡 三、权衡\n防护逻辑放在最热的读写路径上，必须用最廉价的标志位判断实现。`,
    },
    {
      keyFiles: [r4, r5],
      keySymbols: ['targetMap', 'createDep', 'toRaw', 'unref'],
      anchor: [r4, 1, 30, 'p5'],
      content: `### 🎯 一、底层数据结构\n依赖关系存放在三级结构中：**targetMap（WeakMap）➔ 属性 Map ➔ Dep 集合**。\n\n### ⚙️ 二、关键原语\n1. \`createDep\` 创建一个属性的依赖集合；\n2. \`toRaw\` 从代理取回原始对象；\n3. \`unref\` 统一解开 ref 的包装。\n\n### 💡 三、设计精髓\n使用 **WeakMap** 以原始对象为键，对象被回收时依赖表随之释放，不会泄漏内存。`,
    },
  ];
}

function desktopParagraphs(files: string[]): ParagraphBody[] {
  const find = (candidates: string[]) => findFileByCandidates(files, candidates, candidates[0]);
  const shell = find(['src-tauri/src/main.rs', 'main.rs']);
  const front = find(['src/main.tsx', 'main.tsx', 'src/main.ts', 'main.ts']);
  const commands = find(['src-tauri/src/commands.rs', 'commands.rs', 'src-tauri/src/lib.rs', 'lib.rs']);
  const bridge = find(['src/api/invoke.ts', 'invoke.ts', 'src/api.ts', 'api.ts']);
  const app = find(['src/App.tsx', 'App.tsx', 'src/App.vue', 'App.vue']);
  const errors = find(['src-tauri/src/error.rs', 'error.rs', 'src-tauri/src/security.rs', 'security.rs']);
  const state = find(['src-tauri/src/state.rs', 'state.rs', 'src-tauri/src/models.rs', 'models.rs', 'src/types.ts', 'types.ts']);
  return [
    {
      keyFiles: [shell, front],
      keySymbols: ['main', 'run', 'Builder'],
      anchor: [shell, 1, 35, 'p1'],
      content: `### 🎯 一、入口定位\n桌面应用由两端组成：**原生宿主进程** 负责窗口、文件与系统能力，**网页前端** 负责界面呈现。\n\n### ⚙️ 二、启动过程\n1. 宿主的 \`main\` 构建应用并注册插件与命令；\n2. 创建主窗口，加载内嵌的前端资源；\n3. 前端入口挂载根组件，开始渲染界面。\n\n### 💡 三、设计要点\n把系统能力集中在宿主一侧，前端只通过受控的命令访问它们。`,
    },
    {
      keyFiles: [commands, bridge],
      keySymbols: ['invoke', 'invoke_handler', 'generate_handler'],
      anchor: [commands, 1, 35, 'p2'],
      content: `### 🎯 一、核心时序\n界面上的每个操作最终都变成一次 **命令调用**：前端 \`invoke\` ➔ 宿主分发 ➔ 命令处理函数 ➔ 返回 JSON。\n\n### ⚙️ 二、调用过程\n1. 前端封装层组织参数并发起调用；\n2. 宿主按命令名找到处理函数；\n3. 处理函数读取参数、调用服务并回传结果或错误文本；\n4. 前端把结果写入状态并刷新视图。\n\n### 💡 三、设计要点\n命令名与参数构成前后端之间 **唯一的契约**，两端可以各自独立演进。`,
    },
    {
      keyFiles: [app, commands],
      keySymbols: ['App', 'Router', 'State'],
      anchor: [app, 1, 30, 'p3'],
      content: `### 🎯 一、分层结构\n工程分为 **视图层、前端服务层、命令层、原生服务层** 四层。\n\n### ⚙️ 二、各层职责\n1. 视图层只负责呈现与交互；\n2. 前端服务层封装命令调用与状态；\n3. 命令层做参数解析与结果整形；\n4. 原生服务层完成文件、进程与存储等实际工作。\n\n### 💡 三、解耦收益\n原生服务不依赖界面即可单独测试，界面也能在浏览器中以模拟数据运行。`,
    },
    {
      keyFiles: [errors],
      keySymbols: ['Error', 'Result', 'allowlist'],
      anchor: [errors, 1, 30, 'p4'],
      content: `### 🎯 一、为什么需要防护\n网页内容一旦能任意调用原生能力，就可能 **越权读写用户文件**。\n\n### ⚙️ 二、防护手段\n1. 窗口权限白名单限定每个页面可用的命令；\n2. 路径参数必须落在允许的目录之内；\n3. 错误统一转成可读文本返回，而不是让进程崩溃。\n\n### 💡 三、权衡\n权限越细越安全，但也要保证常用操作不被频繁打断。`,
    },
    {
      keyFiles: [state],
      keySymbols: ['AppState', 'Mutex', 'serde'],
      anchor: [state, 1, 30, 'p5'],
      content: `### 🎯 一、底层数据模型\n宿主以 **共享状态 + 可序列化记录** 组织数据：状态对象在线程间共享，记录以 JSON 在两端往返。\n\n### ⚙️ 二、关键原语\n1. \`AppState\` 持有配置与长期存在的资源；\n2. \`Mutex\` 等同步原语保护并发访问；\n3. 序列化派生让记录在 Rust 结构与 JSON 之间自动转换。\n\n### 💡 三、设计精髓\n**契约先行**：记录的字段即接口，前后端围绕同一份结构协作。`,
    },
  ];
}

function generalParagraphs(scan: ProjectScanResult, files: string[]): ParagraphBody[] {
  const symbols = exportedSymbolsByPath(scan.coreFileSummaries ?? []);
  const symbolsOf = (path: string) => symbols[path] ?? [];
  const mainLanguage = scan.languages?.[0]?.language ?? 'C++';
  const entries = (scan.entryFiles ?? []).filter((path) => !isNoiseSourceFile(path));
  const containing = (words: string[]) => files.filter((path) => words.some((w) => path.includes(w)));

  const c = entries[0] ?? files[0] ?? 'src/index.ts';
  const u = entries[1] ?? files[1] ?? '';
  const d = symbolsOf(c);
  const core = containing(['services', 'core', 'lib', 'pipeline', 'src/']);
  const iface = containing(['commands', 'api', 'routes', 'controllers', 'collectives']);
  const state = containing(['context', 'store', 'state', 'hooks', 'graph']);

  const y = iface[0] ?? core[0] ?? c;
  const k = core[0] ?? files[1] ?? c;
  const v = state[0] ?? iface[0] ?? files[2] ?? c;
  const b = containing(['error', 'guard', 'misc', 'auth', 'validate'])[0] ?? v;
  const t = containing(['types', 'models', 'slice', 'include', 'schema', 'index'])[0] ?? files[0] ?? c;

  const pick = (list: string[], count: number, fallback: string[]) => (list.length > 0 ? list.slice(0, count) : fallback);
  const p1Symbols = pick(d, 3, ['main', 'bootstrap']);
  const named = d.length > 0 ? d.slice(0, 3).map((s) => `\`${s}\``).join('、') : '`main`、`bootstrap`';
  const tick = (path: string) => `\`${fileNameOf(path)}\``;

  return [
    {
      keyFiles: [c, u].filter(Boolean),
      keySymbols: p1Symbols,
      anchor: [c, 1, 35, 'p1'],
      content: `### 🎯 一、入口定位\n这是一个以 **${mainLanguage}** 为主导语言的工程，主入口位于 \`${c}\`${u ? `，并由 \`${u}\` 协同完成启动` : ''}。\n\n### ⚙️ 二、启动职责\n1. 读取配置与运行环境；\n2. 装配核心模块与依赖；\n3. 通过 ${named} 等入口符号对外提供能力。\n\n### 💡 三、阅读建议\n先读入口，弄清 **系统从哪里开始、最先做了什么**，再顺着调用链深入核心模块。`,
    },
    {
      keyFiles: [y, core[0]].filter((path): path is string => Boolean(path)),
      keySymbols: pick(symbolsOf(y), 3, ['dispatch', 'execute']),
      anchor: [y, 1, 30, 'p2'],
      content: `### 🎯 一、核心时序\n请求或命令经由 ${tick(y)} 进入系统，随后被 **分发到对应的处理逻辑**。\n\n### ⚙️ 二、流转过程\n1. 接口层接收输入并完成校验；\n2. 调度逻辑选择处理函数；\n3. 核心模块执行业务计算；\n4. 结果沿原路返回调用方。\n\n### 💡 三、阅读建议\n沿着一次完整请求的 **调用顺序** 阅读，比按目录逐个翻文件更容易建立全局认识。`,
    },
    {
      keyFiles: [k, v],
      keySymbols: pick(symbolsOf(k), 2, ['CoreModule', 'ServiceManager']),
      anchor: [k, 1, 25, 'p3'],
      content: `### 🎯 一、分层结构\n核心逻辑集中在 ${tick(k)}，状态与上下文由 ${tick(v)} 承载，两者构成系统的 **业务层与状态层**。\n\n### ⚙️ 二、协作方式\n1. 业务层只通过明确的接口读写状态；\n2. 状态层不关心业务细节，只负责保存与通知；\n3. 接口层位于两者之上，负责对外暴露能力。\n\n### 💡 三、解耦收益\n分层让每一层都可以 **单独理解、单独测试、单独替换**。`,
    },
    {
      keyFiles: [b],
      keySymbols: pick(symbolsOf(b), 2, ['ErrorBoundary', 'safeExecute']),
      anchor: [b, 1, 25, 'p4'],
      content: `### 🎯 一、为什么需要防护\n系统的边界处要面对 **不可信的输入与不可避免的故障**，防线的位置决定了错误能被多早发现。\n\n### ⚙️ 二、防护手段\n1. 在 ${tick(b)} 一带集中处理校验、权限与错误；\n2. 异常被捕获后转换为明确的错误信息；\n3. 关键操作失败时保持数据完整，不留下半成品。\n\n### 💡 三、阅读建议\n留意每个错误 **在哪里产生、在哪里被处理**，这往往揭示了系统真正的可靠性设计。`,
    },
    {
      keyFiles: [t],
      keySymbols: pick(symbolsOf(t), 2, ['DataModel', 'EntitySchema']),
      anchor: [t, 1, 25, 'p5'],
      content: `### 🎯 一、底层数据模型\n${tick(t)} 定义了系统赖以运转的 **核心类型与数据契约**。\n\n### ⚙️ 二、关键作用\n1. 统一各模块之间传递的数据形状；\n2. 约束字段含义与取值范围；\n3. 为上层逻辑提供可复用的基础结构。\n\n### 💡 三、设计精髓\n**先读数据结构，再读算法**：理解了数据长什么样，流程便一目了然。`,
    },
  ];
}

/**
 * The paragraphs with only what the scan shows: files that exist, names that
 * occur in the previews, lines that name nothing else. The anchor moves to a
 * file that exists when its own does not.
 */
function keepShown(scan: ProjectScanResult, bodies: ParagraphBody[]): ParagraphBody[] {
  const evidence = scanEvidence(scan);
  const fallback = cleanSourceFiles(scan)[0] ?? scan.sourceFiles?.[0];
  return bodies.map((body) => {
    const keyFiles = existingFiles(evidence, body.keyFiles);
    const [path, start, end, label] = body.anchor;
    const anchorPath = evidence.files.has(path) ? path : (keyFiles[0] ?? fallback ?? path);
    return {
      content: keepShownLines(body.content, evidence),
      keyFiles,
      keySymbols: shownOnly(evidence, body.keySymbols),
      anchor: [anchorPath, start, end, label],
    };
  });
}

/** Five paragraphs, one per dimension, with exactly one fact anchor each. Pure. */
export function generateAdaptiveParagraphs(
  scan: ProjectScanResult,
  language: string = currentLanguage(),
): AdaptiveParagraphItem[] {
  const files = cleanSourceFiles(scan);
  const kind = paragraphKind(scan);
  let bodies: ParagraphBody[];
  switch (kind) {
    case 'gpu':
      bodies = gpuParagraphs(files);
      break;
    case 'desktop':
      bodies = desktopParagraphs(files);
      break;
    case 'reactivity':
      bodies = reactivityParagraphs(files);
      break;
    default:
      bodies = generalParagraphs(scan, files);
  }
  return assemble(isSampleProject(scan.sourcePath) ? bodies : keepShown(scan, bodies), kind, heuristicTexts(language));
}
