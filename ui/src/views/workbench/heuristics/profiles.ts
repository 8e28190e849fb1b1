// The four kinds of project the brief tells apart, each with fixed texts
// about that kind of system, and the test that picks one for a scan.
import type { ProjectScanResult } from '../../../api/types';
import type { DomainProfile } from './records';

const GPU_COMM: DomainProfile = {
  id: 'GPU_COMM',
  headline: '面向多 GPU 与多节点的高性能集合通信库，让分布式训练的梯度同步跑满硬件带宽',
  analogy: '像一张覆盖全城的智能快递网：每块 GPU 是一个站点，系统自动规划最短环路，把包裹同时送到每一站。',
  problemSolved:
    '没有它，开发者需要手写跨卡、跨机的数据搬运与同步：既要理解 PCIe、NVLink、InfiniBand 等链路差异，又要自行规避死锁与带宽浪费，分布式训练的扩展效率会随卡数迅速衰减。',
  coreFunctions: [
    {
      name: '通信子初始化',
      description: '为一组 GPU 建立通信域，交换唯一标识并完成进程与设备的对应。',
      whyNeeded: '所有集合操作都必须在一个一致的成员视图上进行。',
    },
    {
      name: '硬件拓扑探测',
      description: '识别 PCIe 交换机、NVLink 与网卡的连接关系，构建拓扑图。',
      whyNeeded: '只有知道真实链路，才能选出带宽最高的通信路径。',
    },
    {
      name: '环路与树形图搜索',
      description: '在拓扑图上求解 Ring 与 Tree 等通信图，决定数据流经顺序。',
      whyNeeded: '通信图的好坏直接决定集合操作能否跑满带宽。',
    },
    {
      name: '集合通信算子',
      description: '提供 AllReduce、AllGather、ReduceScatter、Broadcast 等标准操作。',
      whyNeeded: '它们是数据并行与模型并行同步梯度、参数的基本语言。',
    },
    {
      name: '协议与算法调优',
      description: '按消息大小在 LL、LL128、Simple 协议与多种算法之间自适应选择。',
      whyNeeded: '小消息看延迟、大消息看带宽，单一策略无法兼顾。',
    },
    {
      name: '点对点传输通道',
      description: '通过 P2P、共享内存与网络传输在设备间直接搬运数据。',
      whyNeeded: '减少经由主机内存的拷贝，是降低延迟的关键。',
    },
    {
      name: '设备端规约内核',
      description: '在 GPU 上以流水化原语执行收发与规约计算。',
      whyNeeded: '把计算与通信重叠在同一内核中，才能掩盖传输开销。',
    },
    {
      name: '容错与状态监控',
      description: '检测链路异常、超时与挂起，并支持中止通信子。',
      whyNeeded: '大规模集群中故障是常态，必须能及时发现并止损。',
    },
  ],
  workflowSteps: [
    { step: 1, title: '建立通信域', description: '各进程获取唯一标识并初始化通信子，绑定本地 GPU。' },
    { step: 2, title: '探测与建图', description: '探测硬件拓扑，搜索最优 Ring/Tree 通信图并建立传输通道。' },
    { step: 3, title: '排队与裁决', description: '集合操作入队，按消息大小选定算法与协议，生成内核参数。' },
    { step: 4, title: '内核执行与进度推进', description: '设备端内核流水化收发与规约，代理线程推进网络传输直至完成。' },
  ],
  dataPipelineFlow: '用户缓冲区 ➔ 通信操作入队 ➔ 算法与协议裁决 ➔ 设备端规约内核 ➔ 传输通道 ➔ 对端 GPU 缓冲区',
  targetAudience: '分布式训练框架开发者、高性能计算工程师与集群运维人员。',
  usageForm: '以 C 语言库的形式链接进训练框架，通过集合通信 API 在 CUDA 流上调用。',
  boundarySafeguards: [
    '初始化阶段校验版本与设备可见性，拒绝不一致的通信域。',
    '异步错误检测与超时监控，发现链路故障后可中止通信子。',
    '协议层使用标志位与内存栅栏，防止收发双方读到未完成的数据。',
  ],
};

const DESKTOP_WORKBENCH: DomainProfile = {
  id: 'DESKTOP_WORKBENCH',
  headline: '把陌生代码库转化为可验证阅读体验的本地桌面工作台',
  analogy: '像一位坐在你身边的资深导读员：左手翻讲解，右手指着源码的那一行。',
  problemSolved:
    '面对陌生的大型工程，开发者往往只能逐个文件摸索，既不知道从哪里读起，也无法确认讲解是否与真实代码一致；资料散落、结论难以核实，理解成本极高。',
  coreFunctions: [
    {
      name: '工程扫描与建图',
      description: '遍历项目目录，统计语言与规模，识别入口文件、技术栈与核心模块。',
      whyNeeded: '一切讲解都要建立在对工程全貌的准确把握之上。',
    },
    {
      name: '多层级透视表现',
      description: '以精简描述、段落透视、核心主题与完整书籍四种深度呈现项目。',
      whyNeeded: '不同读者、不同阶段需要不同粒度的理解入口。',
    },
    {
      name: '源码行级印证',
      description: '每个结论都附带源码路径与行号，一键跳转到右侧源码面板。',
      whyNeeded: '可核实的结论才值得信任。',
    },
    {
      name: '原生命令桥接',
      description: '前端界面通过命令调用宿主进程，完成文件读取、扫描与持久化。',
      whyNeeded: '浏览器沙箱之外的能力只能由原生层安全提供。',
    },
    {
      name: '本地优先的数据存储',
      description: '书籍、地图与缓存全部保存在本机数据目录中。',
      whyNeeded: '源码与分析结果属于用户自己，不应依赖远端服务。',
    },
  ],
  workflowSteps: [
    { step: 1, title: '打开工程', description: '选择本地文件夹或克隆仓库，交由宿主进程扫描。' },
    { step: 2, title: '生成透视', description: '根据扫描结果生成简述、段落与主题，并可交由模型深化。' },
    { step: 3, title: '对照阅读', description: '点击透视中的文件与行号，在右侧源码面板中即时印证。' },
    { step: 4, title: '成书与导出', description: '规划大纲、逐章撰写并合并成书，支持导出与增量更新。' },
  ],
  dataPipelineFlow: '本地工程目录 ➔ 宿主扫描与索引 ➔ 命令桥接 ➔ 透视与成书 ➔ 源码行级印证',
  targetAudience: '需要快速接手陌生代码库的工程师、技术负责人与开源贡献者。',
  usageForm: '作为桌面应用安装运行，界面由内嵌网页渲染，所有文件操作由原生宿主完成。',
  boundarySafeguards: [
    '命令桥只接受应用自身页面的调用，并按窗口权限逐条校验。',
    '来自界面或模型的路径必须落在工程目录之内，越界即视为不存在。',
    '所有持久化写入采用临时文件加原子替换，崩溃不会留下半截文件。',
  ],
};

const FRONTEND_REACTIVITY: DomainProfile = {
  id: 'FRONTEND_REACTIVITY',
  headline: '以代理拦截驱动的响应式状态内核，让数据变化自动精确地刷新视图',
  analogy: '像一张订阅名单：谁读过这份数据就登记在册，数据一改，只通知名单上的人。',
  problemSolved:
    '没有响应式内核，开发者需要手动追踪哪些视图依赖哪些数据，并在每次修改后自己调用刷新；漏更新导致界面错乱，多更新导致性能浪费，状态越多越难维护。',
  coreFunctions: [
    {
      name: '响应式代理',
      description: '用 Proxy 包装普通对象，拦截读取与写入操作。',
      whyNeeded: '只有拦截了访问，才能自动知道数据何时被读、何时被改。',
    },
    {
      name: '依赖收集',
      description: '在副作用执行期间记录它读取过的每个属性。',
      whyNeeded: '精确的依赖关系是按需更新的前提。',
    },
    {
      name: '变更触发',
      description: '属性被修改时找到所有依赖它的副作用并重新调度执行。',
      whyNeeded: '让视图与计算结果始终与数据保持一致。',
    },
    {
      name: '计算属性与引用',
      description: '提供带缓存的派生值与包装基本类型的 ref。',
      whyNeeded: '避免重复计算，并让原始值也能参与响应式系统。',
    },
    {
      name: '调度与批处理',
      description: '合并同一轮中的多次变更，按顺序批量刷新。',
      whyNeeded: '防止一次操作引发成串的重复渲染。',
    },
  ],
  workflowSteps: [
    { step: 1, title: '创建代理', description: '调用 reactive 或 ref 把原始数据包装为响应式对象。' },
    { step: 2, title: '执行副作用', description: '渲染函数或 effect 运行时读取数据，触发 get 拦截并登记依赖。' },
    { step: 3, title: '修改数据', description: '写入属性触发 set 拦截，查找依赖该属性的副作用集合。' },
    { step: 4, title: '调度刷新', description: '调度器去重、排序后重新执行副作用，完成视图更新。' },
  ],
  dataPipelineFlow: '原始对象 ➔ Proxy 代理 ➔ get 依赖收集 ➔ set 变更触发 ➔ 调度器 ➔ 副作用重新执行',
  targetAudience: '前端框架使用者、希望深入理解响应式原理的开发者与框架贡献者。',
  usageForm: '作为前端框架的核心包被引入，也可单独在任意 JavaScript 环境中使用。',
  boundarySafeguards: [
    '只读代理拦截所有写入并给出警告，防止意外修改共享状态。',
    '副作用执行期间暂停或重置追踪，避免无限递归触发。',
    '同一原始对象只创建一个代理，保证身份一致、避免重复包装。',
  ],
};

const GENERAL = (projectName: string): DomainProfile => ({
  id: 'GENERAL',
  headline: `${projectName} 架构与功能透视概览`,
  analogy: '像一座分层的工厂：入口接收订单，核心车间加工，底层仓库提供原料与工具。',
  problemSolved:
    '没有清晰的分层与统一的入口，业务逻辑会散落在各处：修改一处牵动全身，新人难以找到从哪里读起，问题也难以定位到具体模块。',
  coreFunctions: [
    {
      name: '统一入口与初始化',
      description: '从主入口加载配置、装配依赖并启动核心流程。',
      whyNeeded: '一个明确的起点让整个系统的生命周期可控、可追踪。',
    },
    {
      name: '核心业务处理',
      description: '在核心模块中完成主要的数据处理与业务规则。',
      whyNeeded: '这是项目存在的价值所在，需要集中、独立地演进。',
    },
    {
      name: '基础支撑与数据模型',
      description: '提供公共工具、类型定义与数据结构，供上层复用。',
      whyNeeded: '稳定的底层契约能降低各模块之间的耦合。',
    },
  ],
  workflowSteps: [
    { step: 1, title: '启动与装配', description: '主入口读取配置并初始化各个模块。' },
    { step: 2, title: '接收输入', description: '接口层接收请求、命令或数据，完成校验与转换。' },
    { step: 3, title: '核心处理', description: '核心模块执行业务逻辑，必要时调用底层支撑能力。' },
    { step: 4, title: '输出结果', description: '将处理结果返回调用方、写入存储或呈现给用户。' },
  ],
  dataPipelineFlow: '输入请求 ➔ 接口层校验 ➔ 核心业务处理 ➔ 基础设施支撑 ➔ 结果输出',
  targetAudience: '需要接手、维护或扩展该项目的开发者。',
  usageForm: '按项目约定的方式构建运行，或作为库被其他工程引用。',
  boundarySafeguards: [
    '在入口处校验输入，尽早拒绝不合法的数据。',
    '核心流程中的错误被捕获并向上报告，而不是静默吞掉。',
    '模块之间通过明确的接口协作，避免隐式共享状态。',
  ],
});

const RULES: { words: string[]; profile: (name: string) => DomainProfile }[] = [
  { words: ['nccl', 'cuda', 'nvlink', 'rocm', 'openmpi', 'rdma', 'infiniband'], profile: () => GPU_COMM },
  { words: ['tauri', 'electron', 'quorvelant'], profile: () => DESKTOP_WORKBENCH },
  { words: ['vue', 'react', 'svelte', 'reactivity'], profile: () => FRONTEND_REACTIVITY },
];

/**
 * The profile whose words occur anywhere in the project's name, tech stack,
 * core modules and dependency summary (inside longer words too: "preact"
 * picks the reactive front-end profile).
 */
export function detectDomainProfile(
  scan: Pick<ProjectScanResult, 'projectName' | 'techStack' | 'coreModules' | 'dependencySummary'>,
): DomainProfile {
  const haystack = [scan.projectName ?? '', ...(scan.techStack ?? []), ...(scan.coreModules ?? []), scan.dependencySummary ?? '']
    .join(' ')
    .toLowerCase();
  const rule = RULES.find((r) => r.words.some((word) => haystack.includes(word)));
  return rule ? rule.profile(scan.projectName) : GENERAL(scan.projectName);
}
