// Native dialogs: folder and file pickers and message boxes. Every answer
// arrives asynchronously.
import { invoke } from './core';

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
}

/** The chosen path (a list with `multiple`), or null when the user cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { ...options });
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', { ...options });
}

export type MessageKind = 'info' | 'warning' | 'error';

/** Shows a message box and resolves when it is closed. */
export async function message(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<void> {
  await invoke('plugin:dialog|message', { message: text, ...options });
}

/** Asks a question with OK and Cancel; resolves true only for OK. */
export async function confirm(
  text: string,
  options: { title?: string; kind?: MessageKind } = {},
): Promise<boolean> {
  const answer = await invoke<boolean>('plugin:dialog|message', {
    message: text,
    kind: options.kind ?? 'warning',
    buttons: 'OkCancel',
    ...(options.title ? { title: options.title } : {}),
  });
  return answer === true;
}
