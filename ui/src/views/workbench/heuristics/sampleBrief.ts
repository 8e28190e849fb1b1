// The fixed brief of the built-in sample project, a miniature proxy-based
// reactive state core with its virtual nodes and renderer.
import type { ProjectScanResult } from '../../../api/types';
import type { RepresentationBrief } from './records';

export function sampleProjectBrief(scan: Pick<ProjectScanResult, 'fileCount' | 'totalLines'>): RepresentationBrief {
  const coreFunctions = [
    {
      name: '响应式代理工厂',
      description: 'reactive 以 Proxy 包装普通对象，拦截属性的读取与写入。',
      whyNeeded: '只有拦截访问，系统才知道数据何时被读、何时被改。',
    },
    {
      name: '依赖收集与触发',
      description: 'track 在读取时登记当前副作用，trigger 在写入时通知所有依赖者。',
      whyNeeded: '精确的依赖表让更新只发生在真正需要的地方。',
    },
    {
      name: '虚拟节点描述',
      description: 'createVNode 用轻量对象描述界面结构，与具体平台解耦。',
      whyNeeded: '先描述、后渲染，才能比较新旧结构并最小化改动。',
    },
    {
      name: '渲染器挂载与更新',
      description: 'createRenderer 把虚拟节点挂载为真实节点，并在数据变化后打补丁。',
      whyNeeded: '把响应式数据变化最终落到用户看得见的界面上。',
    },
  ];
  const problemSolved =
    '没有响应式内核，开发者必须手动追踪每个视图依赖哪些数据，并在每次修改后亲自刷新；漏刷导致界面与数据不一致，多刷浪费性能，状态一多便难以维护。';
  return {
    title: 'Vue 3 响应式核心 架构与功能透视概览',
    headline: '以 Proxy 拦截驱动的响应式状态内核，数据一变，依赖它的视图自动精确刷新',
    functionalSummary:
      '《vue3-core 精简版》用三个文件还原了现代前端框架的心脏：reactive.ts 以代理拦截读写并维护依赖表，vnode.ts 用虚拟节点描述界面，renderer.ts 把虚拟节点挂载为真实节点并在数据变化时更新，三者合起来构成“数据驱动视图”的完整闭环。',
    analogy: '像一张订阅名单：谁读过这份数据就登记在册，数据一改，只通知名单上的人。',
    problemSolved,
    structuralSummary:
      '全工程由 3 个 TypeScript 源文件组成，自底向上分为响应式内核、虚拟节点与渲染器三层：上层只依赖下层公开的函数，响应式内核对界面一无所知，可以单独使用与测试。',
    coreFunctions,
    workflowSteps: [
      { step: 1, title: '包装数据', description: '调用 reactive 把原始对象包装为代理，读写从此经过拦截器。' },
      { step: 2, title: '渲染并收集依赖', description: '渲染副作用读取数据，get 拦截器调用 track 登记依赖。' },
      { step: 3, title: '修改并触发', description: '写入属性时 set 拦截器调用 trigger，找出依赖该属性的副作用。' },
      { step: 4, title: '重新渲染', description: '副作用重新执行，渲染器比较新旧虚拟节点并更新真实节点。' },
    ],
    keyFeatures: coreFunctions.map((f) => `${f.name}：${f.description}`),
    architectureLayers: [
      '01 响应式内核层 (packages/reactivity/src/reactive.ts：reactive、track、trigger)',
      '02 虚拟节点层 (packages/runtime-core/src/vnode.ts：createVNode)',
      '03 渲染器层 (packages/runtime-core/src/renderer.ts：createRenderer、挂载与补丁)',
      '04 应用集成层 (由渲染器把响应式数据与界面连成“数据驱动视图”的闭环)',
    ],
    techBase: 'TypeScript · ES2015 Proxy + WeakMap 依赖表',
    metrics: {
      totalFiles: scan.fileCount || 3,
      totalLines: scan.totalLines || 8420,
      primaryLanguage: 'TypeScript',
    },
    domainPurpose: problemSolved,
    dataPipelineFlow: '原始对象 ➔ Proxy 代理 ➔ track 依赖收集 ➔ trigger 变更触发 ➔ 副作用重新执行 ➔ 渲染器打补丁',
    targetAudience: '想从源码层面理解前端框架响应式原理的开发者。',
    usageForm: '作为示范工程随应用内置，无需任何 API Key 即可对照源码阅读。',
    boundarySafeguards: [
      '同一原始对象只创建一个代理，保证身份一致、避免重复包装。',
      '只有在副作用运行期间才登记依赖，普通读取不会污染依赖表。',
      '值未发生变化的写入不触发更新，避免无意义的重复渲染。',
    ],
  };
}
