// What a window asks of the diagram page, and how that page answers it.
import type { MermaidConfig } from 'mermaid';
import { invoke, isInsideApp } from '../shell/core';
import { mermaidConfig, type DiagramTheme } from './mermaidText';

export interface DiagramAsk {
  /** The id the picture's elements are named after (unique in the asking page). */
  id: string;
  /** Diagram text, already made fit for the library. */
  text: string;
  theme: DiagramTheme;
  /** The labels' size in pixels; the library settings' own when absent. */
  fontSize?: number;
  /** Whether the picture shrinks to the width it is given (the default). */
  useMaxWidth?: boolean;
}

export type DiagramAnswer = { svg: string } | { error: string };

export interface DiagramLibrary {
  initialize(config: MermaidConfig): void;
  render(id: string, text: string): Promise<{ svg: string }>;
}

const SAFE_ID = /^[A-Za-z][\w-]{0,127}$/;

/** Draws one asked diagram with the library; never throws. */
export async function drawDiagram(
  library: Promise<DiagramLibrary>,
  ask: Partial<DiagramAsk>,
): Promise<DiagramAnswer> {
  if (typeof ask.text !== 'string' || typeof ask.id !== 'string' || !SAFE_ID.test(ask.id)) {
    return { error: 'not a diagram ask' };
  }
  const id = ask.id;
  try {
    const mermaid = await library;
    mermaid.initialize(
      mermaidConfig(ask.theme === 'dark' ? 'dark' : 'light', {
        fontSize: typeof ask.fontSize === 'number' ? ask.fontSize : undefined,
        useMaxWidth: ask.useMaxWidth !== false,
      }),
    );
    const { svg } = await mermaid.render(id, ask.text);
    return { svg };
  } catch (failure: unknown) {
    return { error: failure instanceof Error ? failure.message : String(failure) };
  } finally {
    // What the library leaves in the page when a diagram fails.
    document.getElementById(id)?.remove();
    document.getElementById(`d${id}`)?.remove();
  }
}

/** Set once the shell has said it has no diagram page: the window then draws its diagrams itself. */
let refused = false;

/**
 * Has the diagram page draw a diagram: its picture, or why it cannot be drawn;
 * null when no diagram page serves (outside the application, or the shell
 * refused), and the caller draws it in its own page.
 */
export async function askDiagramPage(ask: DiagramAsk): Promise<DiagramAnswer | null> {
  if (refused || !isInsideApp()) return null;
  try {
    const answer = await invoke<Partial<{ svg: unknown; error: unknown }>>('shell:draw-diagram', { ...ask });
    if (typeof answer?.svg === 'string') return { svg: answer.svg };
    if (typeof answer?.error === 'string') return { error: answer.error };
    return null;
  } catch {
    refused = true;
    return null;
  }
}

/**
 * A diagram drawn by the diagram page, or in this page with `library` when no
 * diagram page serves: its picture, or why it cannot be drawn.
 */
export async function obtainDiagram(ask: DiagramAsk, library: () => Promise<DiagramLibrary>): Promise<DiagramAnswer> {
  return (await askDiagramPage(ask)) ?? drawDiagram(library(), ask);
}
