export * from './commands';
export { formatInvokeError, isDesktopShell } from './invoke';
export type * from './types';
