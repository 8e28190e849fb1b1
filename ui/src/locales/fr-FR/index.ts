import { tableFromGroupFiles, type MessageTree } from '../index';

export default tableFromGroupFiles(import.meta.glob<MessageTree>('./*.json', { eager: true, import: 'default' }));
