// The miniature project that the sample book explains, with English comments.
// Each text is the whole file and ends with a line break.
import { SAMPLE_FILE_PATHS } from './identity';

const REACTIVE = `// A miniature reactivity core: reactive objects, effects and refs.

type Dep = Set<ReactiveEffect>

// The effect that is running right now and collecting dependencies.
let activeEffect: ReactiveEffect | undefined

// Dependency table: target -> key -> the effects that read target[key].
const targetMap = new WeakMap<object, Map<unknown, Dep>>()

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
      // Forget last run's dependencies; this run collects them afresh.
      for (const dep of this.deps) dep.delete(this)
      this.deps.length = 0
      return this.fn()
    } finally {
      activeEffect = parent
    }
  }
}

export function effect<T>(fn: () => T, scheduler?: () => void) {
  const runner = new ReactiveEffect(fn, scheduler ?? null)
  runner.run()
  return runner
}

// Record that the running effect reads target[key].
export function track(target: object, key: unknown) {
  if (!activeEffect) return
  let depsMap = targetMap.get(target)
  if (!depsMap) targetMap.set(target, (depsMap = new Map()))
  let dep = depsMap.get(key)
  if (!dep) depsMap.set(key, (dep = new Set()))
  if (!dep.has(activeEffect)) {
    dep.add(activeEffect)
    activeEffect.deps.push(dep)
  }
}

// Re-run, or hand to its scheduler, every effect that reads target[key].
export function trigger(target: object, key: unknown) {
  const dep = targetMap.get(target)?.get(key)
  if (!dep) return
  // Iterate over a copy: a re-run effect adds itself back to the set.
  for (const effect of [...dep]) {
    if (effect === activeEffect) continue
    if (effect.scheduler) effect.scheduler()
    else effect.run()
  }
}

const reactiveMap = new WeakMap<object, object>()

const mutableHandlers: ProxyHandler<object> = {
  get(target, key, receiver) {
    const result = Reflect.get(target, key, receiver)
    track(target, key)
    // Nested objects become reactive lazily, when first read.
    return isObject(result) ? reactive(result) : result
  },
  set(target, key, value, receiver) {
    const oldValue = Reflect.get(target, key, receiver)
    const ok = Reflect.set(target, key, value, receiver)
    if (!Object.is(oldValue, value)) trigger(target, key)
    return ok
  }
}

export function reactive<T extends object>(target: T): T {
  const existing = reactiveMap.get(target)
  if (existing) return existing as T
  const proxy = new Proxy(target, mutableHandlers)
  reactiveMap.set(target, proxy)
  return proxy as T
}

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

export function ref<T>(value: T) {
  return new RefImpl(value)
}

function toReactive<T>(value: T): T {
  return isObject(value) ? (reactive(value) as T) : value
}

function isObject(value: unknown): value is object {
  return value !== null && typeof value === 'object'
}
`;

const VNODE = `// Virtual nodes: plain objects that describe what should be on screen.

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
  // The real node, set by the renderer when it mounts this vnode.
  el: Node | null
  // Bit flags for type and children, so the renderer can branch quickly.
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

// Two vnodes can be patched in place when their type and key agree.
export function isSameVNodeType(n1: VNode, n2: VNode) {
  return n1.type === n2.type && n1.key === n2.key
}
`;

const RENDERER = `// A renderer that knows nothing about the platform: options supply the node operations.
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

  // Bring the DOM from old vnode n1 (null when mounting) to new vnode n2.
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

  // Two-ended diff: patch the common head, then the common tail, then mount or unmount the rest.
  function patchKeyedChildren(c1: VNode[], c2: VNode[], el: Node) {
    let i = 0, e1 = c1.length - 1, e2 = c2.length - 1
    while (i <= e1 && i <= e2 && isSameVNodeType(c1[i], c2[i])) patch(c1[i], c2[i++], el)
    while (i <= e1 && i <= e2 && isSameVNodeType(c1[e1], c2[e2])) patch(c1[e1--], c2[e2--], el)
    // What is left in the middle is unmounted and mounted anew, before the patched tail.
    const anchor = c2[e2 + 1]?.el ?? null
    for (let j = i; j <= e1; j++) unmount(c1[j])
    for (let j = i; j <= e2; j++) patch(null, c2[j], el, anchor)
  }

  function unmount(vnode: VNode) { if (vnode.el) remove(vnode.el) }

  // A component is an object with render(); an effect re-renders it when its state changes.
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

export const SAMPLE_SOURCE_FILES_EN: Readonly<Record<string, string>> = Object.freeze({
  [SAMPLE_FILE_PATHS.reactive]: REACTIVE,
  [SAMPLE_FILE_PATHS.vnode]: VNODE,
  [SAMPLE_FILE_PATHS.renderer]: RENDERER,
});
