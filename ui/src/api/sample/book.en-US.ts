// The sample book in English.
import { buildSampleBook } from './build';
import chapter1 from './chapters/en-US/ch-vue3-1.md?raw';
import chapter2 from './chapters/en-US/ch-vue3-2.md?raw';
import chapter3 from './chapters/en-US/ch-vue3-3.md?raw';

export const SAMPLE_BOOK_EN_US = buildSampleBook({
  language: 'en-US',
  sources: 'en',
  bookTitle: 'Vue 3 Core, Explained (Official Sample)',
  sectionTitle: 'Sample explanation',
  topic: 'Vue 3 core internals',
  outlineSummary:
    'A three-chapter tour of a miniature TypeScript project modelled on the Vue 3 core: how a change to the data is noticed automatically (Proxy, track and trigger), how effects and ref wake code up again, and how virtual nodes and a two-ended diff update the screen efficiently.',
  chapters: [
    {
      title: 'The Reactivity Core: Proxy, track and trigger',
      summary:
        'Starting from reactive and its proxy handlers, see how dependencies are collected on read and triggered on write, and how the three-level targetMap is laid out.',
      content: chapter1,
    },
    {
      title: 'Effects and ref: How a Change Wakes Up Code',
      summary:
        'Read how ReactiveEffect runs and cleans up its dependencies, how RefImpl wraps primitive values, and how a scheduler turns immediate re-runs into batched updates.',
      content: chapter2,
    },
    {
      title: 'Virtual Nodes and the Renderer: From VNode to Real DOM',
      summary:
        'Learn how VNode and ShapeFlags are designed, follow how patch dispatches, and work through the two-ended diff in patchKeyedChildren.',
      content: chapter3,
    },
  ],
  glossary: [
    {
      term: 'Proxy-based reactivity',
      definition:
        'Wrapping a plain object in an ES6 Proxy that collects dependencies in its get trap and triggers updates in its set trap.',
      plainExplanation: 'The object gets a watcher: it notes who read what, and tells exactly those readers when it changes.',
    },
    {
      term: 'targetMap dependency table',
      definition:
        'A WeakMap keyed by target object whose values map each property key to the set of effects that read it.',
      plainExplanation: 'A three-level address book: find the object, then the property, then everyone who needs a call.',
    },
    {
      term: 'Ref wrapper',
      definition:
        'An object with a value accessor that holds a single value, so primitives can take part in tracking and triggering.',
      plainExplanation: 'A small box around a number: opening it or swapping its content is noticed and announced.',
    },
    {
      term: 'Virtual node (VNode)',
      definition: 'A plain JavaScript object describing one piece of UI: type, props, children, key and shapeFlag.',
      plainExplanation: 'A blueprint of the screen: edit it on paper first, then the renderer updates the real page to match.',
    },
  ],
  map: {
    summary:
      'A miniature project modelled on the Vue 3 core: the reactivity package implements a Proxy-based reactivity system, the runtime-core package implements virtual nodes and a platform-neutral renderer, and effects tie the two into a "data changes, screen re-renders" loop.',
    oneLiner: 'Vue 3 in three files: reactivity, virtual nodes and a renderer.',
    problemSolved:
      'Keeping the UI in sync with the data automatically: developers just change state, and the framework finds the affected views and updates them with minimal DOM work.',
    layers: [
      {
        name: 'Reactivity layer',
        description:
          'Intercepts reads and writes with Proxy, records dependencies in targetMap, and re-runs or schedules effects when data changes.',
      },
      {
        name: 'Runtime layer',
        description:
          'Describes the UI with VNodes; the renderer syncs changes to real nodes through patch and the two-ended diff.',
      },
    ],
    modules: [
      {
        title: 'Reactivity system',
        summary: 'The dependency-tracking core made of reactive, ref, effect, track and trigger.',
        coreFocus: 'The loop of collecting dependencies on read and triggering updates on write.',
        whyExists: 'The framework must know by itself which code to re-run when data changes, instead of relying on manual notifications.',
        keyTakeaway: 'Dependencies are collected on read, so code subscribes to exactly what it uses.',
      },
      {
        title: 'Virtual nodes',
        summary: 'The VNode shape, the ShapeFlags bit flags and the createVNode factory.',
        coreFocus: 'Describing the UI cheaply with plain objects and bit flags.',
        whyExists: 'Touching the DOM is costly and hard to compare; describing the UI in memory first makes minimal changes computable.',
        keyTakeaway: 'shapeFlag turns several type checks into one bitwise operation.',
      },
      {
        title: 'Renderer',
        summary: 'The patch, mount, unmount and two-ended diff logic built by createRenderer.',
        coreFocus: 'Comparing old and new VNode trees and turning the difference into as few node operations as possible.',
        whyExists: 'Something has to translate "what the UI should look like" into DOM operations while staying independent of the platform.',
        keyTakeaway: 'key and type decide whether a node can be reused; the two-ended diff covers the most common list changes.',
      },
    ],
    steps: [
      {
        title: 'Start with tracking and triggering',
        reason: 'track and trigger are the heartbeat of the framework; every later update starts here.',
        goals: ['Explain the keys and values at each level of targetMap', 'Explain why trigger copies the set before iterating'],
      },
      {
        title: 'Then study the shape of a VNode',
        reason: 'The renderer works on VNodes, so knowing their fields and flags first makes its branches easy to follow.',
        goals: ['Name what each VNode field is for', 'Use a bitwise test to tell whether a node has array children'],
      },
      {
        title: 'Finish with the two-ended diff',
        reason: 'The two-ended diff is the most intricate part of the renderer; understanding it explains why keys matter.',
        goals: ['Trace the indices by hand for an insertion at the head of a list', 'Describe how this miniature handles a shuffled middle section'],
      },
    ],
    concepts: ['Proxy-based reactivity', 'Ref wrapper', 'Virtual node (VNode)'],
    significance: [
      'Entry point of the reactivity system: turns a plain object into a trackable proxy and guarantees one proxy per object.',
      'Starting point of every UI description: creates VNodes and computes shapeFlag so the renderer can branch quickly.',
      'Renderer factory: takes the platform operations and returns the full rendering logic, patch and diff included.',
    ],
    architectureDiagram: [
      'flowchart TD',
      '  subgraph reactivity["@vue/reactivity: reactivity layer"]',
      '    R1["reactive / ref"] --> R2["track: collect dependencies"]',
      '    R1 --> R3["trigger: schedule updates"]',
      '    R3 --> R4["ReactiveEffect"]',
      '  end',
      '  subgraph runtime["@vue/runtime-core: runtime layer"]',
      '    V1["createVNode"] --> V2["createRenderer"]',
      '    V2 --> V3["patch / patchKeyedChildren"]',
      '  end',
      '  R4 -.->|"re-render"| V2',
    ].join('\n'),
    dataFlowDiagram: [
      'sequenceDiagram',
      '  autonumber',
      '  participant U as User change',
      '  participant P as Proxy',
      '  participant T as Dependency table',
      '  participant E as Effect',
      '  participant R as Renderer',
      '  participant D as DOM',
      '  U->>P: state.count = 2',
      '  P->>T: trigger(target, "count")',
      '  T->>E: find the effects that read the property',
      '  E->>R: re-run render and patch',
      '  R->>D: update only the nodes that changed',
    ].join('\n'),
  },
  scan: {
    directoryTree: [
      'vue3-core/',
      '└── packages/',
      '    ├── reactivity/',
      '    │   └── src/',
      '    │       └── reactive.ts (reactivity core: effect, track, trigger, reactive, ref)',
      '    └── runtime-core/',
      '        └── src/',
      '            ├── vnode.ts (virtual nodes and ShapeFlags)',
      '            └── renderer.ts (renderer and two-ended diff)',
    ].join('\n'),
    dependencySummary: 'The core packages only reference each other’s sources and have no external runtime dependencies.',
    previews: [
      'Proxy-based reactivity core: dependency tracking, triggering and ref.',
      'Virtual node shape, ShapeFlags bit flags and createVNode.',
      'Platform-neutral renderer: patch, mount, unmount and two-ended diff.',
    ],
  },
  explain: {
    extraKeywords: [[], ['dependency', 'depsmap'], ['scheduler', 'dispatch'], [], ['virtual'], []],
    entries: [
      {
        professional:
          'reactive wraps the target in an ES6 Proxy and caches it in reactiveMap so each object has exactly one proxy; the get trap calls track to collect dependencies, the set trap calls trigger when the value really changes, and nested objects are converted lazily on read.',
        plainExplanation:
          'Think of it as giving the object a butler: the butler notes who looked at which property, and when a property changes, calls each of those people.',
        metaphor:
          'The Proxy is the front desk of a building: every visitor signs in, and when something changes inside, the desk phones exactly the residents on the list.',
        deepDive:
          'Proxy was chosen over Object.defineProperty because it also intercepts added and deleted properties and array indices, and needs no recursive walk at setup time. The price is no support for environments without Proxy.',
      },
      {
        professional:
          'track records "which effect read which property of which object" in three levels, targetMap (WeakMap) → depsMap (Map) → dep (Set), and stores dep back in effect.deps so the effect can drop stale dependencies before its next run.',
        plainExplanation: 'Dependency tracking is list-keeping: whatever a function reads while it runs, it is signed up as a subscriber of that data.',
        metaphor:
          'targetMap is a library card catalogue: pick the shelf (object), find the title (property), and the card lists everyone who borrowed it.',
        deepDive:
          'The outer WeakMap lets a target and its dependencies be garbage-collected together, so nothing leaks. Clearing old dependencies before each run keeps a flipped branch from leaving dead subscriptions behind.',
      },
      {
        professional:
          'trigger looks up the dep set for the property in targetMap and iterates over a copy: it skips the effect that is running, hands effects with a scheduler to it, and calls run on the rest.',
        plainExplanation: 'Triggering is sending the notice: when data changes, the functions that signed up are woken up again, or handed to a scheduler to pick the moment.',
        metaphor: 'Like a building notice: when the water is off in one block, only the residents registered there get the message, not the whole estate.',
        deepDive:
          'The set is copied first because a re-running effect adds itself back into the same set; iterating the original could loop forever. The scheduler lets a framework fold many changes into one asynchronous update.',
      },
      {
        professional:
          'ref wraps a single value in a RefImpl object: the value getter calls track(this, "value"), the setter compares old and new values and calls trigger, and object values are first made reactive through toReactive.',
        plainExplanation: 'A primitive such as a number cannot be watched by a Proxy, so it goes into a small box with a value property, and using the box is what gets tracked.',
        metaphor: 'A ref is a parcel locker: the parcel itself carries no tracker, but every time the locker is opened or filled, the system logs it.',
        deepDive:
          'This is why templates unwrap refs automatically while scripts must write .value: reactivity lives on the box’s accessor, not on the value itself. Destructuring .value out of a ref loses its reactivity.',
      },
      {
        professional:
          'A VNode is a plain object describing a UI node, with type, props, children, key, el and shapeFlag; createVNode computes shapeFlag with bitwise OR from the type and the shape of the children.',
        plainExplanation: 'A virtual node is a sketch of the UI: it is drawn as a JavaScript object first, and the renderer then changes the real page to match the sketch.',
        metaphor: 'It is the architect’s drawing before the builders arrive: changing a line on paper costs almost nothing, and work starts only once the drawing is settled.',
        deepDive:
          'shapeFlag packs "element or component" and "text or array children" into one integer, so every branch in the renderer is a single bitwise AND, which saves many type checks on the hot path.',
      },
      {
        professional:
          'The renderer’s patch compares old and new VNodes: a different type or key means unmount and remount, otherwise it dispatches on shapeFlag; child lists go through patchKeyedChildren, a two-ended diff that reuses matching nodes and mounts or unmounts the rest.',
        plainExplanation: 'patch plays spot-the-difference: it compares the old and new sketches and changes only what differs on the real page.',
        metaphor: 'Like proofreading two drafts: line them up from the top, then from the bottom, and retype only the paragraphs in between that really changed.',
        deepDive:
          'The full Vue 3 renderer also computes the longest increasing subsequence of the shuffled middle to move as few nodes as possible; this sample remounts that part instead to stay readable, with the same overall idea.',
      },
    ],
    fallbackProfessional: (bookName, excerpt) =>
      `This excerpt comes from the sample project explained in ${bookName}: "${excerpt}". It reflects the framework’s overall design of driving the UI from data.`,
    fallbackPlain:
      'This code is part of the framework’s design: changes to data are tracked automatically and the UI is updated at minimal cost, so developers only describe what the UI should look like.',
    fallbackMetaphor:
      'Picture the framework as a band: the reactivity system keeps the beat, virtual nodes are the sheet music, and the renderer is the musician playing from it.',
    fallbackDeepDive:
      'The sample book only ships explanations for common keywords. For a live, in-depth analysis of any code or term, configure a DeepSeek API key in the settings.',
  },
});
