// The heuristic core topics of a scanned project (two to seven).
import { isSampleProject } from '../../../api/sample';
import type { ProjectScanResult } from '../../../api/types';
import { existingFiles, keepShownLines, scanEvidence, shows } from './evidence';
import { cleanSourceFiles, exportedSymbolsByPath, findFileByCandidates } from './helpers';
import { topicKind } from './projectKind';
import type { RepresentationTopic } from './records';

type Row = Omit<RepresentationTopic, 'sourceFiles'>;

/** A topic with its files, fields in the record's order. */
const withFiles = ({ id, title, tag, architectureRole, description, complexityScore, entrySymbol, minChaptersNeeded }: Row, sourceFiles: string[]): RepresentationTopic => ({
  id,
  title,
  tag,
  architectureRole,
  description,
  sourceFiles,
  complexityScore,
  ...(entrySymbol !== undefined ? { entrySymbol } : {}),
  minChaptersNeeded,
});

const topic = (
  id: string,
  title: string,
  tag: string,
  architectureRole: string,
  entrySymbol: string,
  complexityScore: number,
  minChaptersNeeded: number,
  description: string,
): Row => ({ id, title, tag, architectureRole, description, complexityScore, entrySymbol, minChaptersNeeded });

const section = (mission: string, mechanism: string, essence: string) =>
  `### 🎯 一、业务使命与核心定位\n${mission}\n\n### ⚙️ 二、核心架构与运行机理\n${mechanism}\n\n### 💡 三、关键设计精髓\n${essence}`;

function gpuTopics(files: string[]): RepresentationTopic[] {
  const g = [
    'src/graph/topo.cc',
    'src/collectives/all_reduce.cc',
    'src/enqueue.cc',
    'src/channel.cc',
    'src/transport/transport.cc',
    'src/transport/p2p.cc',
    'src/transport/net.cc',
    'src/proxy.cc',
    'src/device/prims_ll.h',
    'src/misc/ras.cc',
    'src/misc/progress_monitor.cc',
  ].map((full) => findFileByCandidates(files, [full, full.slice(full.lastIndexOf('/') + 1)], full));
  const rows: [Row, string[]][] = [
    [
      topic('t1-gpu-topo', '硬件拓扑感知与通信图搜索 (Topology Detection & Graph Search)', '核心基石', '探测 GPU 互联拓扑并求解最优通信图', 'ncclTopoComputePaths', 5, 6,
        section('把机器里的 **GPU、交换机、网卡与链路** 抽象成一张带宽图，为所有集合操作提供路线。', '1. 探测 PCIe、NVLink 与网络设备；\n2. 计算任意两点间的路径与带宽；\n3. 搜索 Ring、Tree 等通信图并按带宽打分。', '通信性能的上限由拓扑决定，**先建图、后通信** 是整套系统的前提。')),
      [g[0], 'src/graph/connect.cc', 'src/graph/tuning.cc', 'src/graph/xml.cc'],
    ],
    [
      topic('t2-gpu-protocol', '操作排队与协议裁决中枢 (Enqueue & Protocol Selection)', '通信中枢', '把集合调用转换为内核任务并选定算法与协议', 'ncclEnqueueCheck', 5, 7,
        section('承接用户的每一次集合调用，决定 **用哪种算法、哪种协议、多少通道** 来完成它。', '1. 校验参数并合并同组操作；\n2. 依据消息大小查调优表选择 LL、LL128 或 Simple 协议；\n3. 生成内核参数并挂入 CUDA 流。', '决策与执行分离，使同一接口在不同规模下都能取得接近最优的表现。')),
      [g[1], g[2], g[3], 'src/include/channel.h'],
    ],
    [
      topic('t3-gpu-collectives', '集合通信算子族 (Collective Operations)', '核心引擎', '实现 AllReduce 等标准集合通信语义', 'ncclAllReduce', 5, 8,
        section('提供分布式训练最常用的 **AllReduce、AllGather、ReduceScatter、Broadcast** 等操作。', '1. 每个算子对应一组主机端入口；\n2. 入口统一交给排队中枢处理；\n3. 设备端以原语组合出各自的数据流。', '所有算子共享同一套调度与传输基础设施，新增算子的成本极低。')),
      [g[1], 'src/collectives/all_gather.cc', 'src/collectives/reduce_scatter.cc', 'src/collectives/broadcast.cc'],
    ],
    [
      topic('t4-gpu-transport', '多链路传输通道 (P2P, SHM & Network Transport)', '底层原语', '在设备之间建立点对点、共享内存与网络通道', 'ncclTransportP2p', 4, 5,
        section('为通信图上的每一条边选择 **最合适的物理传输方式**。', '1. 同机 GPU 之间优先 P2P 直连；\n2. 无法直连时经共享内存中转；\n3. 跨节点经网络插件收发。', '统一的传输接口屏蔽链路差异，上层算法无需关心数据走的是哪条线。')),
      [g[4], g[5], g[6], 'src/transport/shm.cc'],
    ],
    [
      topic('t5-gpu-proxy', '代理线程与异步进度推进 (Proxy Progress Engine)', '异步调度', '在主机端异步推进网络收发', 'ncclProxyProgress', 4, 4,
        section('网络传输无法完全由 GPU 驱动，需要 **主机端代理线程** 持续推进进度。', '1. 内核把待发送的数据段登记给代理；\n2. 代理线程轮询网络完成事件；\n3. 完成后更新标志位，唤醒设备端继续。', '把慢速的网络交互移出 GPU 关键路径，让计算与通信真正重叠。')),
      [g[7], 'src/misc/ring.cc', 'src/include/proxy.h', 'src/transport/net_socket.cc'],
    ],
    [
      topic('t6-gpu-device', '设备端通信原语与规约内核 (Device Primitives & Kernels)', '底层原语', '在 GPU 上流水化执行收发与规约', 'Primitives', 5, 6,
        section('所有集合操作最终都在 GPU 内核中以 **Primitives** 原语执行。', '1. 原语封装 send、recv、reduce、copy 等动作；\n2. 低延迟协议以标志位与数据同行的方式无锁推进；\n3. 多个线程块并行处理多条通道。', '以模板组合原语，既保证性能，又让各种算法共享同一套内核代码。')),
      [g[8], 'src/device/prims_simple.h', 'src/device/common.h'],
    ],
    [
      topic('t7-gpu-ras', '可靠性监控与故障中止 (RAS & Progress Monitoring)', '安全边界', '发现链路异常与挂起并及时止损', 'ncclProgressMonitor', 4, 3,
        section('在大规模集群中 **尽早发现故障**，避免一个节点拖垮整个任务。', '1. 进度监控识别长时间无进展的操作；\n2. 汇总诊断信息定位异常链路；\n3. 必要时中止通信子并报告错误。', '监控必须足够轻量，不能成为新的性能瓶颈。')),
      [g[9], g[10], 'src/misc/profiler.cc', 'src/misc/param.cc'],
    ],
  ];
  return rows.map(([row, sourceFiles]) => withFiles(row, sourceFiles));
}

function reactivityTopics(): RepresentationTopic[] {
  const under = (names: string[]) => names.map((name) => `packages/reactivity/src/${name}`);
  const rows: [Row, string[]][] = [
    [
      topic('t1-vue-traps', '响应式代理与拦截陷阱 (Reactive Proxy & Traps)', '核心基石', '以 Proxy 拦截对象读写', 'reactive', 4, 5,
        section('让普通对象变成 **可被观察的数据源**，一切自动更新都从这里开始。', '1. `reactive` 创建代理并缓存；\n2. 处理器实现 get、set、has 等陷阱；\n3. 集合类型使用专门的处理器。', '同一原始对象只对应一个代理，保证身份稳定。')),
      under(['reactive.ts', 'baseHandlers.ts', 'collectionHandlers.ts']),
    ],
    [
      topic('t2-vue-effect', '副作用与依赖追踪 (Effects & Dependency Tracking)', '核心动力', '在读取时收集依赖、在写入时触发更新', 'effect', 5, 6,
        section('把 **数据与使用它的代码** 自动连接起来。', '1. 副作用运行时成为当前活跃副作用；\n2. `track` 把它登记到属性的依赖集合；\n3. `trigger` 在写入时重新调度这些副作用。', '依赖在运行时动态收集，分支变化后自动修正。')),
      under(['effect.ts', 'dep.ts']),
    ],
    [
      topic('t3-vue-computed', '计算属性与惰性求值 (Computed & Lazy Evaluation)', '派生状态', '带缓存的派生值', 'computed', 4, 4,
        section('由其他响应式数据 **派生** 出新的值，并且只在需要时才重新计算。', '1. 计算属性本身也是一个副作用；\n2. 依赖变化时只标记为“脏”；\n3. 下次读取时才真正重新求值。', '惰性 + 缓存，避免了无人读取时的无谓计算。')),
      under(['computed.ts']),
    ],
    [
      topic('t4-vue-scope', '副作用作用域与生命周期 (Effect Scope & Lifecycle)', '生命周期', '成组管理并统一停止副作用', 'effectScope', 4, 4,
        section('把一组副作用 **收拢到同一个作用域**，随组件一起创建与销毁。', '1. 作用域运行期间创建的副作用自动归属于它；\n2. 作用域可以嵌套；\n3. 停止作用域即停止其中所有副作用。', '用作用域管理生命周期，避免组件卸载后残留的监听。')),
      under(['effectScope.ts']),
    ],
    [
      topic('t5-vue-ref', '引用与基本类型包装 (Refs & Primitive Wrappers)', '数据模型', '让基本类型也能参与响应式', 'ref', 3, 3,
        section('基本类型无法被代理，`ref` 用一个 **带 value 的容器** 解决这个问题。', '1. 读取 `value` 时收集依赖；\n2. 写入 `value` 时触发更新；\n3. `unref`、`toRef` 等工具简化使用。', '统一的容器语义让模板与组合函数可以无差别地处理各种数据。')),
      under(['ref.ts']),
    ],
    [
      topic('t6-vue-guards', '只读与边界保护 (Readonly & Guards)', '边界保护', '防止意外修改与无限递归', 'readonly', 3, 3,
        section('为共享状态提供 **只读视图**，并在内部守住各种边界情况。', '1. 只读代理拦截所有写入并给出警告；\n2. 标志位识别代理身份；\n3. 追踪的暂停与恢复防止自我触发。', '防护逻辑位于热路径上，必须以最廉价的判断实现。')),
      under(['reactive.ts', 'baseHandlers.ts']),
    ],
  ];
  return rows.map(([row, sourceFiles]) => withFiles(row, sourceFiles));
}

function desktopTopics(files: string[]): RepresentationTopic[] {
  const matching = (keywords: string[]) =>
    files.filter((path) => keywords.some((k) => path.toLowerCase().includes(k))).slice(0, 4);
  const rows: [Row, string[]][] = [
    [
      topic('t1-desktop-shell', '原生宿主与窗口装配 (Native Host & Window Setup)', '核心基石', '启动宿主进程、装配窗口与插件', 'main', 4, 5,
        section('桌面应用的 **原生骨架**：进程启动、窗口创建与插件注册都在这里完成。', '1. 构建应用并注册插件；\n2. 创建主窗口并加载前端资源；\n3. 进入事件循环，直到最后一个窗口关闭。', '宿主只做系统能力，界面全部交给网页前端。')),
      matching(['src-tauri/src/main', 'src-tauri/src/lib', 'main.rs', 'lib.rs']),
    ],
    [
      topic('t2-desktop-ipc', '命令桥接与前后端契约 (Command Bridge & IPC Contract)', '通信中枢', '前端调用原生命令的唯一通道', 'invoke_handler', 5, 6,
        section('前端与宿主之间的 **唯一契约**：命令名加 JSON 参数。', '1. 前端封装层发起调用；\n2. 宿主按名分发到处理函数；\n3. 结果或错误以 JSON 返回。', '契约稳定，两端即可各自独立演进与测试。')),
      matching(['command', 'invoke', 'ipc', 'api']),
    ],
    [
      topic('t3-desktop-state', '前端状态与数据流 (Front-end State & Data Flow)', '状态动力', '组织界面状态与数据流向', 'AppState', 4, 4,
        section('界面上的 **一切可变数据** 如何保存、传递与更新。', '1. 状态容器保存当前项目、书籍与偏好；\n2. 钩子与上下文把状态分发给各视图；\n3. 命令结果写回状态后触发重新渲染。', '单向数据流让界面行为可预测、可追踪。')),
      matching(['state', 'store', 'context', 'hooks']),
    ],
    [
      topic('t4-desktop-storage', '本地存储与持久化 (Local Storage & Persistence)', '持久存储', '把数据可靠地保存在本机', 'save', 4, 4,
        section('书籍、设置与缓存都 **保存在用户自己的机器上**。', '1. 数据目录按类别组织文件；\n2. 写入采用临时文件加原子替换；\n3. 读取时校验格式，损坏的文件不会被静默覆盖。', '本地优先：没有网络也能完整使用已有数据。')),
      matching(['storage', 'db', 'fs', 'file', 'cache']),
    ],
    [
      topic('t5-desktop-ui', '界面呈现与交互 (Presentation & Interaction)', '交互呈现', '以组件呈现信息并响应操作', 'App', 3, 4,
        section('用户看到和操作的一切：**页面、组件与布局**。', '1. 根组件按视图切换页面；\n2. 组件从状态读取数据并渲染；\n3. 用户操作转化为命令调用或状态更新。', '组件只关心呈现，业务逻辑下沉到服务层。')),
      matching(['components', 'views', 'pages', 'app.']),
    ],
    [
      topic('t6-desktop-security', '权限边界与错误处理 (Permissions & Error Handling)', '安全边界', '限制页面能力并妥善处理错误', 'allowlist', 3, 3,
        section('网页内容调用原生能力时的 **安全防线**。', '1. 权限清单限定每个窗口可用的命令；\n2. 路径与参数在宿主端再次校验；\n3. 错误转成文本返回，进程不因单个命令崩溃。', '最小权限原则：页面只拿到它真正需要的能力。')),
      matching(['security', 'permission', 'capabilit', 'error', 'guard']),
    ],
  ];
  return rows.map(([row, sourceFiles]) => withFiles(row, sourceFiles));
}

const GENERAL_ROWS: (Row & { words: string[] })[] = [
  {
    ...topic('topic-core-domain', '核心业务处理引擎与领域数据计算管线 (Core Business Engine & Domain Pipeline)', '核心引擎', '领域业务计算与核心数据流转', 'CoreService', 5, 7,
      section('承载项目 **最核心的业务价值**：数据在这里被计算、转换与决策。', '1. 接收来自接口层的输入；\n2. 按领域规则完成处理与计算；\n3. 把结果交给存储或输出层。', '核心逻辑集中且独立，才能被充分测试并持续演进。')),
    words: ['service', 'core', 'domain', 'pipeline', 'engine', 'logic', 'processor', 'compute', 'kernel'],
  },
  {
    ...topic('topic-ipc-contract', '接口路由契约与跨模块通信中枢 (API Routing, Protocols & Contract Gateway)', '通信中枢', '指令通信契约与跨模块服务桥接', 'CommandHandler', 4, 5,
      section('系统对外与对内的 **通信契约**：请求从哪里进来、交给谁处理。', '1. 路由或命令表把请求映射到处理函数；\n2. 处理函数解析参数并调用服务；\n3. 统一格式返回结果与错误。', '接口即契约，契约稳定则两侧可以独立演进。')),
    words: ['command', 'api', 'ipc', 'route', 'network', 'client', 'rpc', 'controller', 'transport'],
  },
  {
    ...topic('topic-state-governance', '全局运行时状态与数据流上下文 (Runtime State, Context & Data Flow)', '状态动力', '全局状态治理与生命周期响应', 'StateContext', 4, 4,
      section('管理系统运行期间 **不断变化的数据**，并让各部分及时感知变化。', '1. 状态容器集中保存关键数据；\n2. 上下文或订阅机制把变化分发出去；\n3. 生命周期钩子在恰当的时机读写状态。', '状态集中、流向单一，问题才容易定位。')),
    words: ['context', 'store', 'state', 'hooks', 'signals', 'model', 'flow'],
  },
  {
    ...topic('topic-persistence-engine', '物理资产持久化与缓存索引系统 (Persistence, Storage & Knowledge Index)', '持久存储', '本地数据存储与缓存持久化', 'IndexStorage', 4, 5,
      section('把数据 **可靠地保存下来**，并在需要时快速找回。', '1. 存储层封装文件或数据库访问；\n2. 缓存与索引加速常用查询；\n3. 写入时保证数据完整。', '读写路径分离、索引可重建，是持久化设计的常见精髓。')),
    words: ['storage', 'db', 'cache', 'index', 'persist', 'fs', 'file', 'repository'],
  },
  {
    ...topic('topic-ui-presentation', '交互呈现层与用户工作区渲染 (Presentation Layer & User Workspace)', '交互呈现', '用户交互反馈与多维信息呈现', 'WorkbenchView', 3, 4,
      section('用户 **看得见、摸得着** 的部分：页面、组件与编辑器。', '1. 视图从状态读取数据并渲染；\n2. 用户操作转化为事件或命令；\n3. 结果返回后刷新界面。', '呈现与逻辑分离，界面可以快速迭代而不影响核心。')),
    words: ['components', 'views', 'pages', 'layout', 'viewer', 'editor', 'renderer'],
  },
  {
    ...topic('topic-safety-boundary', '异常防御治理与运行时安全看门狗 (Defensive Guard, Error Handling & Safety Watchdog)', '安全边界', '系统健壮性与安全容错兜底', 'SafetyGuard', 4, 3,
      section('守住系统的 **边界**：不可信的输入、权限与各种故障。', '1. 在入口校验输入与权限；\n2. 捕获异常并转换为明确的错误；\n3. 失败时保持数据一致，必要时回滚。', '防线越靠前，错误的代价越小。')),
    words: ['guard', 'error', 'auth', 'license', 'safe', 'boundary', 'validator', 'check'],
  },
];

function largestFolder(files: string[]): string[] {
  const counts = new Map<string, number>();
  for (const path of files) {
    const slash = path.indexOf('/');
    if (slash > 0) counts.set(path.slice(0, slash), (counts.get(path.slice(0, slash)) ?? 0) + 1);
  }
  let best: [string, number] | null = null;
  for (const entry of counts) if (!best || entry[1] > best[1]) best = entry;
  return best ? [best[0]] : [];
}

function generalTopics(scan: ProjectScanResult, files: string[]): RepresentationTopic[] {
  const s = files.length > 0 ? files : (scan.sourceFiles ?? []);
  const symbols = exportedSymbolsByPath(scan.coreFileSummaries ?? []);
  const firstSymbol = (path: string | undefined) => (path !== undefined ? symbols[path]?.[0] : undefined);
  const matches = (words: string[]) => s.filter((path) => words.some((w) => path.toLowerCase().includes(w)));

  const out: RepresentationTopic[] = [];
  GENERAL_ROWS.forEach(({ words, ...row }, i) => {
    const found = matches(words);
    if (i === 0) {
      const chosen = found.length > 0 ? found : s.slice(0, 4);
      const entry = firstSymbol(chosen[0] ?? s[0] ?? 'src/index.ts');
      out.push(withFiles({ ...row, entrySymbol: entry ?? row.entrySymbol }, chosen.slice(0, 4)));
    } else if (found.length > 0) {
      out.push(withFiles({ ...row, entrySymbol: firstSymbol(found[0]) ?? row.entrySymbol }, found.slice(0, 4)));
    }
  });

  if (out.length < 3) {
    const modules = (scan.coreModules ?? []).slice(0, 4);
    // Without core modules, the project's largest top-level folder stands in (none when all files sit at the root).
    (modules.length > 0 ? modules : largestFolder(s)).forEach((module, v) => {
      const parts = module.replace(/[\\/]+$/, '').split(/[\\/]/);
      const c = parts[parts.length - 1] || module;
      const containing = s.filter((path) => path.includes(c)).slice(0, 4);
      out.push({
        id: `topic-fallback-${v + 1}`,
        title: `${c} 业务领域与核心功能实现 (${c} Subsystem & Domain Model)`,
        tag: v === 0 ? '核心基石' : v === 1 ? '业务引擎' : '关键支撑',
        architectureRole: '子系统领域算法与外部接口实现',
        description: section(
          `\`${c}\` 是项目中的一个 **独立子系统**，承担其所在领域的核心功能。`,
          `1. 对外暴露 \`${c}\` 的公共接口；\n2. 在内部实现该领域的主要算法与数据处理；\n3. 与其他子系统通过明确的边界协作。`,
          `先读 \`${c}\` 的入口与数据结构，再顺着调用关系理解它与其他部分的协作。`,
        ),
        sourceFiles: containing.length > 0 ? containing : [s[2 * v], s[2 * v + 1]].filter((p): p is string => p !== undefined),
        complexityScore: 4,
        minChaptersNeeded: v === 0 ? 5 : 4,
      });
    });
  }
  return out;
}

/**
 * The topics with only what the scan shows: files that exist, an entry symbol
 * that occurs in the previews (else none), description lines that name
 * nothing else. A topic left without any file goes, while two others remain.
 */
function keepShown(scan: ProjectScanResult, topics: RepresentationTopic[]): RepresentationTopic[] {
  const evidence = scanEvidence(scan);
  const shown = topics.map(({ entrySymbol, sourceFiles, ...row }) =>
    withFiles(
      {
        ...row,
        description: keepShownLines(row.description, evidence),
        entrySymbol: entrySymbol !== undefined && shows(evidence, entrySymbol) ? entrySymbol : undefined,
      },
      existingFiles(evidence, sourceFiles),
    ),
  );
  const filed = shown.filter((topic) => topic.sourceFiles.length > 0);
  return filed.length >= 2 ? filed : shown;
}

/** Two to seven topics. Pure. */
export function generateProjectTopics(scan: ProjectScanResult): RepresentationTopic[] {
  const files = cleanSourceFiles(scan);
  let topics: RepresentationTopic[];
  switch (topicKind(scan)) {
    case 'gpu':
      topics = gpuTopics(files);
      break;
    case 'reactivity':
      topics = reactivityTopics();
      break;
    case 'desktop':
      topics = desktopTopics(files);
      break;
    default:
      topics = generalTopics(scan, files);
  }
  return isSampleProject(scan.sourcePath) ? topics : keepShown(scan, topics);
}
