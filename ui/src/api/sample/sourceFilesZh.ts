// The miniature project that the sample book explains, with Chinese comments.
// Each text is the whole file and ends with a line break.
import { SAMPLE_FILE_PATHS } from './identity';

const REACTIVE = `// 迷你响应式核心：响应式对象、副作用（effect）与 ref。
// 读取时收集依赖（track），写入时触发更新（trigger），
// 二者通过一张全局依赖表联系在一起。

type Dep = Set<ReactiveEffect>

// 当前正在运行、正在收集依赖的 effect。
let activeEffect: ReactiveEffect | undefined

// 依赖表：target -> key -> 读取过 target[key] 的全部 effect。
// 外层使用 WeakMap，目标对象被回收后，它的依赖也随之释放。
const targetMap = new WeakMap<object, Map<unknown, Dep>>()

/**
 * 副作用的载体：包装一个函数，运行期间读取到的响应式数据都会记到它名下。
 * scheduler 存在时，数据变化只通知 scheduler，由它决定何时重新运行。
 */
export class ReactiveEffect<T = unknown> {
  deps: Dep[] = []
  constructor(
    public fn: () => T,
    public scheduler: (() => void) | null = null
  ) {}

  run(): T {
    const parent = activeEffect
    try {
      activeEffect = this
      // 清掉上一轮收集的依赖，本轮运行重新收集。
      for (const dep of this.deps) dep.delete(this)
      this.deps.length = 0
      return this.fn()
    } finally {
      // 恢复外层 effect，支持嵌套运行。
      activeEffect = parent
    }
  }
}

export function effect<T>(fn: () => T, scheduler?: () => void) {
  const runner = new ReactiveEffect(fn, scheduler ?? null)
  runner.run()
  return runner
}

/**
 * 依赖收集：记录“当前 effect 读取了 target[key]”。
 * 没有正在运行的 effect 时（例如在普通代码里读取），什么也不做。
 */
export function track(target: object, key: unknown) {
  if (!activeEffect) return
  let depsMap = targetMap.get(target)
  if (!depsMap) targetMap.set(target, (depsMap = new Map()))
  let dep = depsMap.get(key)
  if (!dep) depsMap.set(key, (dep = new Set()))
  if (!dep.has(activeEffect)) {
    dep.add(activeEffect)
    // 反向记录，便于下次运行前清理。
    activeEffect.deps.push(dep)
  }
}

/**
 * 触发更新：找出读取过 target[key] 的 effect，
 * 有调度器的交给调度器，没有的直接重新运行。
 */
export function trigger(target: object, key: unknown) {
  const dep = targetMap.get(target)?.get(key)
  if (!dep) return
  // 遍历副本：effect 重新运行时会把自己再加回这个集合。
  for (const effect of [...dep]) {
    // 正在运行的 effect 不触发自身，避免无限递归。
    if (effect === activeEffect) continue
    if (effect.scheduler) effect.scheduler()
    else effect.run()
  }
}

// 原始对象 -> 代理对象的缓存，同一个对象只创建一个代理。
const reactiveMap = new WeakMap<object, object>()

// 代理处理器：get 中收集依赖，set 中触发更新。
const mutableHandlers: ProxyHandler<object> = {
  get(target, key, receiver) {
    const result = Reflect.get(target, key, receiver)
    track(target, key)
    // 嵌套对象在第一次被读取时才转换为响应式（惰性转换）。
    return isObject(result) ? reactive(result) : result
  },
  set(target, key, value, receiver) {
    const oldValue = Reflect.get(target, key, receiver)
    const ok = Reflect.set(target, key, value, receiver)
    // 值没有变化时不触发，避免多余的重新渲染。
    if (!Object.is(oldValue, value)) trigger(target, key)
    return ok
  }
}

/**
 * 把普通对象变成响应式代理。
 * 对同一个对象重复调用，得到的是同一个代理。
 */
export function reactive<T extends object>(target: T): T {
  const existing = reactiveMap.get(target)
  if (existing) return existing as T
  const proxy = new Proxy(target, mutableHandlers)
  reactiveMap.set(target, proxy)
  return proxy as T
}

/**
 * ref 的实现：用一个对象包住单个值，
 * 通过 value 的 getter / setter 完成依赖收集与触发。
 */
class RefImpl<T> {
  private _value: T

  constructor(value: T) {
    this._value = toReactive(value)
  }

  get value() {
    track(this, 'value')
    return this._value
  }

  set value(newValue: T) {
    if (Object.is(newValue, this._value)) return
    this._value = toReactive(newValue)
    trigger(this, 'value')
  }
}

// 为原始值（数字、字符串等）创建响应式引用。
export function ref<T>(value: T) {
  return new RefImpl(value)
}

// 对象值转为响应式代理，原始值原样返回。
function toReactive<T>(value: T): T {
  return isObject(value) ? (reactive(value) as T) : value
}

function isObject(value: unknown): value is object {
  return value !== null && typeof value === 'object'
}
`;

const VNODE = `// 虚拟节点：用普通对象描述界面上应当呈现的内容。

export const enum ShapeFlags {
  ELEMENT = 1,
  COMPONENT = 1 << 1,
  TEXT_CHILDREN = 1 << 2,
  ARRAY_CHILDREN = 1 << 3
}

export interface VNode {
  type: string | { render(): VNode }
  props: Record<string, unknown> | null
  children: string | VNode[] | null
  key: string | number | null
  // 真实节点，由渲染器在挂载此 vnode 时写入。
  el: Node | null
  // 用位标志记录类型与子节点形态，便于渲染器快速分支。
  shapeFlag: number
}

export function createVNode(
  type: VNode['type'],
  props: VNode['props'] = null,
  children: VNode['children'] = null
): VNode {
  let shapeFlag = typeof type === 'string' ? ShapeFlags.ELEMENT : ShapeFlags.COMPONENT
  if (typeof children === 'string') {
    shapeFlag |= ShapeFlags.TEXT_CHILDREN
  } else if (Array.isArray(children)) {
    shapeFlag |= ShapeFlags.ARRAY_CHILDREN
  }
  const key = (props?.key as VNode['key'] | undefined) ?? null
  return { type, props, children, key, el: null, shapeFlag }
}

export function isVNode(value: unknown): value is VNode {
  return typeof value === 'object' && value !== null && 'shapeFlag' in value
}

// 类型与 key 都相同的两个 vnode 可以原地打补丁。
export function isSameVNodeType(n1: VNode, n2: VNode) {
  return n1.type === n2.type && n1.key === n2.key
}
`;

const RENDERER = `// 与平台无关的渲染器：节点操作全部由 options 提供。
import { effect } from '@vue/reactivity'
import { ShapeFlags, isSameVNodeType, type VNode } from './vnode'

export interface RendererOptions {
  createElement(type: string): Node
  setElementText(el: Node, text: string): void
  insert(el: Node, parent: Node, anchor: Node | null): void
  remove(el: Node): void
  patchProp(el: Node, key: string, prev: unknown, next: unknown): void
}

export function createRenderer(options: RendererOptions) {
  const { createElement, setElementText, insert, remove, patchProp } = options

  // 把 DOM 从旧 vnode n1（挂载时为 null）更新为新 vnode n2。
  function patch(n1: VNode | null, n2: VNode, container: Node, anchor: Node | null = null) {
    if (n1 && !isSameVNodeType(n1, n2)) {
      unmount(n1)
      n1 = null
    }
    if (n2.shapeFlag & ShapeFlags.ELEMENT) processElement(n1, n2, container, anchor)
    else if (n2.shapeFlag & ShapeFlags.COMPONENT) processComponent(n1, n2, container, anchor)
  }

  function processElement(n1: VNode | null, n2: VNode, container: Node, anchor: Node | null) {
    if (n1 === null) mountElement(n2, container, anchor)
    else patchElement(n1, n2)
  }

  function mountElement(vnode: VNode, container: Node, anchor: Node | null) {
    const el = (vnode.el = createElement(vnode.type as string))
    for (const [key, value] of Object.entries(vnode.props ?? {})) patchProp(el, key, null, value)
    if (vnode.shapeFlag & ShapeFlags.TEXT_CHILDREN) setElementText(el, vnode.children as string)
    else for (const child of (vnode.children as VNode[] | null) ?? []) patch(null, child, el)
    insert(el, container, anchor)
  }

  function patchElement(n1: VNode, n2: VNode) {
    const el = (n2.el = n1.el as Node)
    const oldProps = n1.props ?? {}
    const newProps = n2.props ?? {}
    for (const key of new Set([...Object.keys(oldProps), ...Object.keys(newProps)])) {
      if (oldProps[key] !== newProps[key]) patchProp(el, key, oldProps[key], newProps[key] ?? null)
    }
    patchChildren(n1, n2, el)
  }

  function patchChildren(n1: VNode, n2: VNode, el: Node) {
    const oldChildren = n1.shapeFlag & ShapeFlags.ARRAY_CHILDREN ? (n1.children as VNode[]) : []
    if (n2.shapeFlag & ShapeFlags.TEXT_CHILDREN) {
      oldChildren.forEach(unmount)
      if (n1.children !== n2.children) setElementText(el, n2.children as string)
    } else {
      if (n1.shapeFlag & ShapeFlags.TEXT_CHILDREN) setElementText(el, '')
      patchKeyedChildren(oldChildren, (n2.children as VNode[] | null) ?? [], el)
    }
  }

  // 双端 diff：先比对相同的头部，再比对相同的尾部，最后挂载或卸载剩余部分。
  function patchKeyedChildren(c1: VNode[], c2: VNode[], el: Node) {
    let i = 0, e1 = c1.length - 1, e2 = c2.length - 1
    while (i <= e1 && i <= e2 && isSameVNodeType(c1[i], c2[i])) patch(c1[i], c2[i++], el)
    while (i <= e1 && i <= e2 && isSameVNodeType(c1[e1], c2[e2])) patch(c1[e1--], c2[e2--], el)
    // 中间剩下的部分先卸载、再按顺序重新挂载到已处理的尾部之前。
    const anchor = c2[e2 + 1]?.el ?? null
    for (let j = i; j <= e1; j++) unmount(c1[j])
    for (let j = i; j <= e2; j++) patch(null, c2[j], el, anchor)
  }

  function unmount(vnode: VNode) { if (vnode.el) remove(vnode.el) }

  // 组件是带 render() 的对象；状态变化时由 effect 重新渲染。
  function processComponent(n1: VNode | null, n2: VNode, container: Node, anchor: Node | null) {
    if (n1) return void (n2.el = n1.el)
    const component = n2.type as { render(): VNode }
    let subTree: VNode | null = null
    effect(() => {
      const next = component.render()
      patch(subTree, next, container, anchor)
      subTree = next
      n2.el = next.el
    })
  }

  return { render: (vnode: VNode, container: Node) => patch(null, vnode, container) }
}
`;

export const SAMPLE_SOURCE_FILES_ZH: Readonly<Record<string, string>> = Object.freeze({
  [SAMPLE_FILE_PATHS.reactive]: REACTIVE,
  [SAMPLE_FILE_PATHS.vnode]: VNODE,
  [SAMPLE_FILE_PATHS.renderer]: RENDERER,
});
