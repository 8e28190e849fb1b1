export * from './providers';
export * from './settings';
export * from './fetch';
export * from './models';
export * from './errors';
export * from './structured';
export * from './locality';
export * from './idleTimeout';
