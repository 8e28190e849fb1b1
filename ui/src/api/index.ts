export * from './commands';
export { bookCacheKeyPrefix, buildBookRecords, newBookId, slugify, type BookRecordsInput } from './bookRecords';
export { errorText, formatInvokeError, isDesktopShell } from './invoke';
export type * from './types';
export { APP_VERSION, checkAppUpdate, isNewerVersion, type UpdateInfo } from './update';
export { flushEvents, initTelemetry, notifyAccountChanged, trackEvent, type TrackOptions } from './telemetry';
