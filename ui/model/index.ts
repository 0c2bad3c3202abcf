// The draft document model and the text renderer.
export * from './types';
export * from './defaults';
export * from './platform';
export * from './ids';
export * from './draft';
export * from './paths';
export * from './timeline';
export * from './frame';
export * from './format';
export * from './storage';
export * from './library-entries';
export * from './color';
export * from './text-context';
export * from './text-fonts';
export * from './text-layout';
export * from './text-draw';
export * from './text-reach';
